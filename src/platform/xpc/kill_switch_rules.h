#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::platform::xpc {

// The kill switch lives in one nftables table of ours; the pf-compatible tool refuses rule
// files that define anything else, and never touches other tables.
inline constexpr std::string_view kKillSwitchTableFamily = "inet";
inline constexpr std::string_view kKillSwitchTableName = "qoxvpn";

// The rules text the client sends with "enableFirewall": outgoing IPv4 and IPv6 is dropped
// except loopback, established/related traffic, the VPN server address and (when given) the
// tunnel interface. Fails for an address that is not a literal IPv4/IPv6 address or an
// interface name the kernel would not accept, so nothing else can be spliced into the script.
qox::Result<std::string> killSwitchRules(const std::string& serverAddress,
                                         const std::string& tunnelInterface);

}  // namespace qox::platform::xpc
