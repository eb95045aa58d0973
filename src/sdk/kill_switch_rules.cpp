#include "sdk/kill_switch_rules.h"

#include "sdk/sdk_errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace qox::sdk {

namespace {

// Must match the table the helper accepts and removes.
constexpr const char* kTableFamily = "inet";
constexpr const char* kTableName = "qoxvpn";

}  // namespace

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
    if (protocolName != "IPSEC" && protocolName != "IKEV" && protocolName != "TCP" &&
        protocolName != "UDP" && protocolName != "WireGuard") {
        return makeSdkError(sdk_error::kInvalidArgument, "Unknown protocol: " + protocolName);
    }
    unsigned char raw[sizeof(in6_addr)];
    char canonical[INET6_ADDRSTRLEN] = {};
    std::string family;
    if (inet_pton(AF_INET, serverAddress.c_str(), raw) == 1) {
        family = "ip";
        inet_ntop(AF_INET, raw, canonical, sizeof(canonical));
    } else if (inet_pton(AF_INET6, serverAddress.c_str(), raw) == 1) {
        family = "ip6";
        inet_ntop(AF_INET6, raw, canonical, sizeof(canonical));
    } else {
        return makeSdkError(sdk_error::kInvalidArgument,
                            "Not an IPv4 or IPv6 address: " + serverAddress);
    }
    const std::string interface = tunnelInterfaceFor(protocolName);
    std::string rules;
    rules += std::string("table ") + kTableFamily + " " + kTableName + " {\n";
    rules += "\tchain output {\n";
    rules += "\t\ttype filter hook output priority 0; policy drop;\n";
    rules += "\t\toifname \"lo\" accept\n";
    rules += "\t\tct state established,related accept\n";
    rules += "\t\t" + family + " daddr " + canonical + " accept\n";
    if (!interface.empty()) {
        rules += "\t\toifname \"" + interface + "\" accept\n";
    }
    rules += "\t}\n";
    rules += "}\n";
    return rules;
}

}  // namespace qox::sdk
