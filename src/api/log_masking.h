#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace qox::api {

// The platform's masking plus the names the account API uses for identities and sealed
// secrets ("code" of a token reply, VPN user names, device and customer identifiers).
bool isSensitiveApiName(std::string_view name);
nlohmann::json maskForLog(const nlohmann::json& value);
// A URL with the values of sensitive query items masked.
std::string maskUrlForLog(std::string_view url);

// Longest text of one server value or record in a log line.
inline constexpr std::size_t kMaxLogTextBytes = 4096;
// The text whole when it fits, else its first kMaxLogTextBytes (cut at a character boundary)
// followed by "… (N bytes)", N being the whole text's size.
std::string capForLog(std::string_view text, std::size_t limit = kMaxLogTextBytes);
// A decoded record for the log: masked, then capped.
std::string recordForLog(const nlohmann::json& record);

}  // namespace qox::api
