#pragma once

#include "platform/error.h"

#include <string>

namespace qox::sdk {

// The tunnel interface a protocol's tunnel would use; empty for IPSec/IKEv2, whose kernel
// transforms have no interface of their own.
std::string tunnelInterfaceFor(const std::string& protocolName);

// The kill-switch rules the helper loads: one nftables table of ours that drops outgoing IPv4
// and IPv6 except loopback, established/related traffic, the VPN server and the tunnel
// interface. Fails for anything but a literal IP address (nothing may be spliced into the
// script) and for an unknown protocol name.
Result<std::string> killSwitchRules(const std::string& serverAddress,
                                    const std::string& protocolName);

}  // namespace qox::sdk
