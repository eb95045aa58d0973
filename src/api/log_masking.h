#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qox::api {

// The platform's masking plus the names the account API uses for identities and sealed
// secrets ("code" of a token reply, VPN user names, device and customer identifiers).
bool isSensitiveApiName(std::string_view name);
nlohmann::json maskForLog(const nlohmann::json& value);
// A URL with the values of sensitive query items masked.
std::string maskUrlForLog(std::string_view url);

}  // namespace qox::api
