#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::platform {

// Standard base64 with padding (RFC 4648 section 4).
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// nullopt for anything that is not canonical padded base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace qox::platform
