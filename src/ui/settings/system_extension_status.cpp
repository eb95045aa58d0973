/*
 * Converts stored numbers to extension statuses, names them for analytics and reduces the two
 * tunnels' statuses to one.
 */
#include "ui/settings/system_extension_status.h"

#include <array>

namespace qox::settings {

SystemExtensionStatus systemExtensionStatusFromStored(std::int64_t stored) {
    // The bounds are the first and last enumerators: a status added to the enum must widen them,
    // or it reads back as NotInstalled.
    if (stored < 0 || stored > 4) return SystemExtensionStatus::NotInstalled;
    return static_cast<SystemExtensionStatus>(stored);
}

std::string analyticsName(SystemExtensionStatus status) {
    switch (status) {
        case SystemExtensionStatus::NotInstalled:
            return "NotInstalled";
        case SystemExtensionStatus::Installed:
            return "Installed";
        case SystemExtensionStatus::RebootRequired:
            return "RebootRequired";
        case SystemExtensionStatus::UserApprovalRequired:
            return "UserApprovalRequired";
        case SystemExtensionStatus::Error:
            return "Error";
    }
    // Reached only by a value that matches no enumerator; without a default case, compilers can
    // warn about a missing one.
    return "NotInstalled";
}

SystemExtensionStatus combinedExtensionStatus(SystemExtensionStatus openVpn,
                                              SystemExtensionStatus wireGuard) {
    // The earliest match wins, so Installed with RebootRequired gives RebootRequired. The enum's
    // numeric order differs, so taking the smaller value would not do.
    constexpr std::array order = {SystemExtensionStatus::NotInstalled, SystemExtensionStatus::Error,
                                  SystemExtensionStatus::UserApprovalRequired,
                                  SystemExtensionStatus::RebootRequired,
                                  SystemExtensionStatus::Installed};
    for (auto status : order) {
        if (openVpn == status || wireGuard == status) return status;
    }
    return SystemExtensionStatus::NotInstalled;
}

}  // namespace qox::settings
