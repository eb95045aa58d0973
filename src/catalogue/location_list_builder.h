#pragma once

#include "catalogue/countries_file.h"
#include "catalogue/server.h"
#include "core/app_preferences.h"
#include "platform/notification_center.h"
#include "sdk/inventory_records.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qox::catalogue {

// Turns the SDK's inventory into location records and keeps the stored recommended location in
// step with each build.
class LocationListBuilder {
  public:
    LocationListBuilder(core::AppPreferences& appPreferences,
                        platform::NotificationCenter::Poster center)
        : appPreferences_(appPreferences), center_(std::move(center)) {}

    // Countries in the SDK's order, each with its cities (absent without a city list) in the
    // SDK's order; nothing is sorted or de-duplicated. A record without a code or name is
    // built with empty text rather than dropped, so no SDK location disappears from the lists.
    std::vector<ServerPtr> buildServers(const std::vector<sdk::Country>& countries,
                                        const std::vector<Server>& favorites,
                                        std::optional<Server>& recommended,
                                        const LocalCountries& localCountries);

    // When `recommended` is the same location: takes the server's favourite, latency, P2P and
    // quantum flags, is stored and announced.
    void updateRecommended(const Server& server, std::optional<Server>& recommended);

    // The ids of the favourites, looked up once per location rather than walked.
    using FavoriteIds = std::unordered_set<std::string>;
    static FavoriteIds favoriteIds(const std::vector<Server>& favorites);
    static Server makeCountry(const sdk::Country& country, const FavoriteIds& favorites,
                              const LocalCountries& localCountries);
    static Server makeCity(const sdk::City& city, const FavoriteIds& favorites);

  private:
    core::AppPreferences& appPreferences_;
    platform::NotificationCenter::Poster center_;
};

}  // namespace qox::catalogue
