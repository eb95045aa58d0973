/*
 * Judges two stored status numbers for the protocols tab's dot. A missing or out-of-range number
 * is never equal to ready, so 7 raises the dot just as 0 does.
 */
#include "ui/settings/preferences_tabs.h"

namespace qox::settings {

namespace {
constexpr int kReady = 1;
}

std::optional<int> knownExtensionStatus(std::optional<int> stored) {
    if (stored && *stored >= 0 && *stored <= 4) return stored;
    return std::nullopt;
}

bool protocolsTabNeedsAttention(std::optional<int> wireGuardStatus,
                                std::optional<int> openVpnStatus) {
    if (knownExtensionStatus(wireGuardStatus) != kReady) return true;
    return knownExtensionStatus(openVpnStatus) != kReady;
}

}  // namespace qox::settings
