/*
 * Turns SDK countries and cities into shared location records, marking favourites by id and
 * letting the local country data amend each country. Every finished record, cities before their
 * country, passes through updateRecommended, which refreshes the caller's recommended location in
 * place when the ids match. A build can therefore write preferences and post a notification before
 * it returns its list.
 */
#include "catalogue/location_list_builder.h"

#include "catalogue/latency_results.h"

#include <algorithm>
#include <any>

namespace qox::catalogue {

namespace {

// An absent list stays absent instead of becoming an empty one, so the two cases remain
// distinguishable in the record.
std::optional<std::vector<DataCenter>> mapped(
    const std::optional<std::vector<sdk::DataCenter>>& centers) {
    return centers ? std::optional(LatencyResults::dataCenters(*centers)) : std::nullopt;
}

}  // namespace

LocationListBuilder::FavoriteIds LocationListBuilder::favoriteIds(
    const std::vector<Server>& favorites) {
    FavoriteIds ids;
    ids.reserve(favorites.size());
    for (const auto& favorite : favorites) ids.insert(favorite.id);
    return ids;
}

// The country code doubles as the id, so a favourite country is recognised by its code.
Server LocationListBuilder::makeCountry(const sdk::Country& country, const FavoriteIds& favorites,
                                        const LocalCountries& localCountries) {
    const std::string code = country.code.value_or("");
    Server server(code, country.name.value_or(""), ServerType::Country, code);
    server.favorite = favorites.count(server.id) > 0;
    server.dataCenters = mapped(country.dataCenters);
    server.isVirtual = country.isVirtual;
    // Runs last, on a record whose SDK fields are already filled in, so nothing here overwrites
    // what it changes.
    CountriesFile::applyToCountry(localCountries, server);
    return server;
}

Server LocationListBuilder::makeCity(const sdk::City& city, const FavoriteIds& favorites) {
    // The id is the decimal text of the SDK's number: city 42 becomes "42", and a stored favourite
    // must hold that same text to match.
    Server server(std::to_string(city.id), city.name.value_or(""), ServerType::City,
                  city.countryCode.value_or(""));
    server.favorite = favorites.count(server.id) > 0;
    server.dataCenters = mapped(city.dataCenters);
    return server;
}

std::vector<ServerPtr> LocationListBuilder::buildServers(const std::vector<sdk::Country>& countries,
                                                         const std::vector<Server>& favorites,
                                                         std::optional<Server>& recommended,
                                                         const LocalCountries& localCountries) {
    const auto favorite = favoriteIds(favorites);
    std::vector<ServerPtr> result;
    result.reserve(countries.size());
    for (const auto& country : countries) {
        auto server = std::make_shared<Server>(makeCountry(country, favorite, localCountries));
        if (country.cities) {
            std::vector<ServerPtr> cities;
            cities.reserve(country.cities->size());
            for (const auto& city : *country.cities) {
                auto built = std::make_shared<Server>(makeCity(city, favorite));
                // Must come before the move below, which leaves `built` null.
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
    // Ids alone decide the match. With no recommended location, or another id, nothing is stored
    // or posted.
    if (!recommended || recommended->id != server.id) {
        return;
    }
    recommended->favorite = server.favorite;
    recommended->latency = server.latency;
    recommended->p2p = server.p2p;
    recommended->quantumResistant = server.quantumResistant;
    // Stored before the post, so an observer that reads the preferences finds the new values. The
    // notification carries its own copy of the record.
    appPreferences_.setRecommendedServer(recommended);
    center_.post(core::AppPreferences::kEngineRecommendedServerUpdated, std::any(*recommended));
}

}  // namespace qox::catalogue
