/*
 * Builds the text of an nftables script with one output chain that drops whatever its accept rules
 * do not name. Both arguments are checked before any text is put together, because they end up
 * inside the script. The function only returns the text and applies nothing.
 */
#include "platform/xpc/kill_switch_rules.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace qox::platform::xpc {

namespace {

qox::Error rulesError(std::string text) {
    return qox::Error{"KillSwitchRules", 1, std::move(text)};
}

bool validInterfaceName(const std::string& name) {
    // IFNAMSIZ counts the closing NUL, so with its value of 16 on Linux the longest name taken has
    // 15 characters.
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

qox::Result<std::string> killSwitchRules(const std::string& serverAddress,
                                         const std::string& tunnelInterface) {
    std::string family;
    char canonical[INET6_ADDRSTRLEN] = {};
    unsigned char raw[sizeof(in6_addr)];
    // The script gets the address as printed back from its parsed bytes, not the caller's text:
    // 2001:DB8:0:0::1 becomes 2001:db8::1.
    if (inet_pton(AF_INET, serverAddress.c_str(), raw) == 1) {
        family = "ip";
        inet_ntop(AF_INET, raw, canonical, sizeof(canonical));
    } else if (inet_pton(AF_INET6, serverAddress.c_str(), raw) == 1) {
        family = "ip6";
        inet_ntop(AF_INET6, raw, canonical, sizeof(canonical));
    } else {
        return rulesError("not an IPv4 or IPv6 address: " + serverAddress);
    }
    // An empty name is allowed and just leaves out the tunnel rule.
    if (!tunnelInterface.empty() && !validInterfaceName(tunnelInterface)) {
        return rulesError("not a valid interface name: " + tunnelInterface);
    }
    std::string rules;
    rules += "table " + std::string(kKillSwitchTableFamily) + " " +
             std::string(kKillSwitchTableName) + " {\n";
    rules += "\tchain output {\n";
    rules += "\t\ttype filter hook output priority 0; policy drop;\n";
    rules += "\t\toifname \"lo\" accept\n";
    rules += "\t\tct state established,related accept\n";
    // The family must match the address, as nftables writes IPv4 matches with "ip" and IPv6 ones
    // with "ip6".
    rules += "\t\t" + family + " daddr " + canonical + " accept\n";
    if (!tunnelInterface.empty()) rules += "\t\toifname \"" + tunnelInterface + "\" accept\n";
    rules += "\t}\n";
    rules += "}\n";
    return rules;
}

}  // namespace qox::platform::xpc
