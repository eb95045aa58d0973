#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qox::helper {

// The service name is a constant of the program (it equals the bundle identifier but is not
// read from the Info property list).
inline constexpr std::string_view kHelperMachServiceName = "com.qox.vpn.mac.helpertool";
inline constexpr std::string_view kHelperLogCategory = "HelperTOOL";

// What the helper reads from its own Info property list. The list itself is built into the
// executable (section .qox_info_plist) so that an installer can read it without running it.
struct HelperInfo {
    std::optional<std::string> bundleIdentifier;  // "CFBundleIdentifier"
    std::optional<std::string> shortVersion;      // "CFBundleShortVersionString"

    static HelperInfo builtIn();
    // The embedded XML property list.
    static std::string_view infoPropertyList();
};

}  // namespace qox::helper
