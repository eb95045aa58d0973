#include "catalogue/location_list_builder.h"

#include "catalogue/latency_results.h"

#include <algorithm>
#include <any>

namespace qox::catalogue {

namespace {

bool isFavorite(const std::vector<Server>& favorites, const std::string& id) {
    return std::any_of(favorites.begin(), favorites.end(),
                       [&id](const Server& favorite) { return favorite.id == id; });
}

std::optional<std::vector<DataCenter>> mapped(
    const std::optional<std::vector<sdk::DataCenter>>& centers) {
    return centers ? std::optional(LatencyResults::dataCenters(*centers)) : std::nullopt;
}

}  // namespace

Server LocationListBuilder::makeCountry(const sdk::Country& country,
                                        const std::vector<Server>& favorites,
                                        const LocalCountries& localCountries) {
    const std::string code = country.code.value_or("");
    Server server(code, country.name.value_or(""), ServerType::Country, code);
    server.favorite = isFavorite(favorites, server.id);
    server.dataCenters = mapped(country.dataCenters);
    server.isVirtual = country.isVirtual;
    CountriesFile::applyToCountry(localCountries, server);
    return server;
}

Server LocationListBuilder::makeCity(const sdk::City& city, const std::vector<Server>& favorites) {
    Server server(std::to_string(city.id), city.name.value_or(""), ServerType::City,
                  city.countryCode.value_or(""));
    server.favorite = isFavorite(favorites, server.id);
    server.dataCenters = mapped(city.dataCenters);
    return server;
}

std::vector<ServerPtr> LocationListBuilder::buildServers(const std::vector<sdk::Country>& countries,
                                                         const std::vector<Server>& favorites,
                                                         std::optional<Server>& recommended,
                                                         const LocalCountries& localCountries) {
    std::vector<ServerPtr> result;
    result.reserve(countries.size());
    for (const auto& country : countries) {
        auto server = std::make_shared<Server>(makeCountry(country, favorites, localCountries));
        if (country.cities) {
            std::vector<ServerPtr> cities;
            cities.reserve(country.cities->size());
            for (const auto& city : *country.cities) {
                auto built = std::make_shared<Server>(makeCity(city, favorites));
                updateRecommended(*built, recommended);
                cities.push_back(std::move(built));
            }
            server->servers = std::move(cities);
        }
        updateRecommended(*server, recommended);
        result.push_back(std::move(server));
    }
    return result;
}

void LocationListBuilder::updateRecommended(const Server& server,
                                            std::optional<Server>& recommended) {
    if (!recommended || recommended->id != server.id) {
        return;
    }
    recommended->favorite = server.favorite;
    recommended->latency = server.latency;
    recommended->p2p = server.p2p;
    recommended->quantumResistant = server.quantumResistant;
    appPreferences_.setRecommendedServer(recommended);
    center_.post(core::AppPreferences::kEngineRecommendedServerUpdated, std::any(*recommended));
}

}  // namespace qox::catalogue
