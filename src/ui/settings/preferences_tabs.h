#pragma once

#include <optional>

namespace qox::settings {

// The preferences window's tabs, in their order.
enum class PreferencesTab { General = 0, Protocols = 1, Advanced = 2, About = 3 };

// Stored extension statuses outside 0..4 count as no status.
std::optional<int> knownExtensionStatus(std::optional<int> stored);

// The protocols tab drops its attention dot only when both tunnel extensions are ready (1);
// the second status is not looked at unless the first is ready.
bool protocolsTabNeedsAttention(std::optional<int> wireGuardStatus,
                                std::optional<int> openVpnStatus);

}  // namespace qox::settings
