#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qox::core {

// A server the user liked or disliked. The per-account store keeps a map from server code to
// these records; the location browser fills it.
struct PersonalizeServer {
    std::string identifier;
    bool liked = false;
    bool operator==(const PersonalizeServer&) const = default;
};

using PersonalizedServerMap = std::map<std::string, std::vector<PersonalizeServer>>;

// The stored form: a JSON object from code to arrays of {"identifier": text, "liked": bool}.
// Anything else, extra members included, is rejected as a whole rather than half-read.
std::optional<PersonalizedServerMap> decodePersonalizedServers(const nlohmann::json& json);
nlohmann::json encodePersonalizedServers(const PersonalizedServerMap& map);

}  // namespace qox::core
