#pragma once

#include <cstdint>
#include <string>

namespace qox::settings {

// The stored status of one tunnel extension.
enum class SystemExtensionStatus : std::int64_t {
    NotInstalled = 0,
    Installed = 1,
    RebootRequired = 2,
    UserApprovalRequired = 3,
    Error = 4,
};

// A stored value outside 0...4 counts as NotInstalled.
SystemExtensionStatus systemExtensionStatusFromStored(std::int64_t stored);
std::string analyticsName(SystemExtensionStatus status);
// The first of NotInstalled, Error, UserApprovalRequired, RebootRequired, Installed that either
// extension has: Installed only when both are.
SystemExtensionStatus combinedExtensionStatus(SystemExtensionStatus openVpn,
                                              SystemExtensionStatus wireGuard);

}  // namespace qox::settings
