/*
 * Turns the map of liked and disliked servers into JSON and back. Decoding checks every level and
 * gives up at the first mismatch, so a caller gets the complete map or none.
 */
#include "core/personalize_server.h"

namespace qox::core {

std::optional<PersonalizedServerMap> decodePersonalizedServers(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    PersonalizedServerMap map;
    for (const auto& [code, list] : json.items()) {
        if (!list.is_array()) {
            return std::nullopt;
        }
        // Made before the elements are read, so a code with an empty array stays in the map with
        // no servers.
        auto& servers = map[code];
        for (const auto& element : list) {
            // Exactly two members, and both names found below, leaves no room for an extra one.
            if (!element.is_object() || element.size() != 2) {
                return std::nullopt;
            }
            auto identifier = element.find("identifier");
            auto liked = element.find("liked");
            if (identifier == element.end() || !identifier->is_string() || liked == element.end() ||
                !liked->is_boolean()) {
                return std::nullopt;
            }
            servers.push_back({identifier->get<std::string>(), liked->get<bool>()});
        }
    }
    return map;
}

nlohmann::json encodePersonalizedServers(const PersonalizedServerMap& map) {
    // An explicit object, because a default json value is null and an empty map would then fail
    // decoding.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [code, servers] : map) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& server : servers) {
            list.push_back({{"identifier", server.identifier}, {"liked", server.liked}});
        }
        json[code] = std::move(list);
    }
    return json;
}

}  // namespace qox::core
