/*
 * Checks the set-up data and builds connection requests that are tagged with one kind of target.
 * Each factory starts from default properties, sets the target tag together with the one private
 * member that belongs to it, and stores the protocol; the other target members stay empty. Code
 * that reads a request should therefore look at target() first and then at the matching accessor.
 */
#include "sdk/connection_records.h"

#include <algorithm>
#include <cctype>

namespace qox::sdk {

bool isValid(const Configuration& configuration) {
    const auto& key = configuration.secretKey;
    const bool keyOk =
        key.size() == 40 && std::all_of(key.begin(), key.end(), [](char c) {
            // The cast keeps std::isdigit defined for bytes that are negative as a char.
            // Upper-case digits are refused: a 40-character key with one 'A' in it fails.
            return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
        });
    return keyOk && !configuration.tunnelProviderBundleId.empty() &&
           !configuration.wireGuardProviderBundleId.empty() && !configuration.appGroupId.empty();
}

ConnectionProperties ConnectionProperties::forCountry(Country country,
                                                      std::optional<ProtocolRecord> protocol) {
    ConnectionProperties properties;
    properties.target_ = Target::Country;
    properties.country_ = std::move(country);
    properties.protocol = std::move(protocol);
    return properties;
}

ConnectionProperties ConnectionProperties::forCity(City city,
                                                   std::optional<ProtocolRecord> protocol) {
    ConnectionProperties properties;
    properties.target_ = Target::City;
    properties.city_ = std::move(city);
    properties.protocol = std::move(protocol);
    return properties;
}

// The protocol is required here, while a country or city also accepts an empty one.
ConnectionProperties ConnectionProperties::forDedicatedHosts(std::vector<DedicatedHost> hosts,
                                                             ProtocolRecord protocol) {
    ConnectionProperties properties;
    properties.target_ = Target::DedicatedHosts;
    properties.hosts_ = std::move(hosts);
    properties.protocol = std::move(protocol);
    return properties;
}

ConnectionProperties ConnectionProperties::forProtocolWithSmartConnectTags(
    ProtocolRecord protocol, std::vector<std::string> tags) {
    ConnectionProperties properties;
    properties.target_ = Target::SmartConnect;
    properties.tags_ = std::move(tags);
    properties.protocol = std::move(protocol);
    return properties;
}

}  // namespace qox::sdk
