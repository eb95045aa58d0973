#pragma once

#include <array>
#include <string_view>

namespace qox::sdk {

// The SDK's smart-connect tags, in the order of its enumeration; callers name them by position.
inline constexpr std::array<std::string_view, 8> kSmartConnectTags{
    "fastest", "p2p", "streaming", "gaming", "privacy", "dedicated", "obfuscated", "recommended",
};

}  // namespace qox::sdk
