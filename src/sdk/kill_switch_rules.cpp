/*
 * Maps a protocol name to its tunnel interface and obtains the kill-switch script for a server
 * from the platform's rule builder, turning that builder's failures into SDK errors.
 */
#include "sdk/kill_switch_rules.h"

#include "sdk/sdk_errors.h"

#include "platform/xpc/kill_switch_rules.h"

namespace qox::sdk {

std::string tunnelInterfaceFor(const std::string& protocolName) {
    if (protocolName == "WireGuard") {
        return "qoxwg0";
    }
    if (protocolName == "TCP" || protocolName == "UDP") {
        return "qoxtun0";
    }
    return {};
}

Result<std::string> killSwitchRules(const std::string& serverAddress,
                                    const std::string& protocolName) {
    // Must come before the interface lookup: tunnelInterfaceFor gives an empty name for an unknown
    // protocol just as for IPSEC and IKEV, so a misspelt one would pass for those.
    if (protocolName != "IPSEC" && protocolName != "IKEV" && protocolName != "TCP" &&
        protocolName != "UDP" && protocolName != "WireGuard") {
        return makeSdkError(sdk_error::kInvalidArgument, "Unknown protocol: " + protocolName);
    }
    // The helper's own builder: the table it accepts and removes is defined in one place.
    auto rules = platform::xpc::killSwitchRules(serverAddress, tunnelInterfaceFor(protocolName));
    if (!rules) {
        return makeSdkError(sdk_error::kInvalidArgument, rules.error().localizedDescription);
    }
    return rules.value();
}

}  // namespace qox::sdk
