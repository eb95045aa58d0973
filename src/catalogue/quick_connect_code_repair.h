#pragma once

#include "catalogue/favorites_store.h"
#include "catalogue/server.h"
#include "sdk/inventory_records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::catalogue {

// Earlier quick connects from the tray stored the recommended location's id as their code
// ("13" for a city). Every screen reads that code as a country code, so such a recent showed
// "Kelmonlan, 13" under a grey globe, launch after launch. This names the country again in each
// stored copy; a record it cannot resolve stays exactly as stored.
class QuickConnectCodeRepair {
  public:
    using Inventory = std::function<std::vector<sdk::Country>()>;

    explicit QuickConnectCodeRepair(FavoritesStore& store) : store_(store) {}

    // A fastest-server record whose code is its own numeric id: no country code can be that.
    static bool isMisnamed(const Server& server);
    // The country of a misnamed record: the recommended location with the same id, else the
    // inventory's city with that id; none when neither names one.
    static std::optional<std::string> countryCode(const Server& server,
                                                  const std::optional<Server>& recommended,
                                                  const std::vector<sdk::Country>& inventory);

    // The recents, favourites, last connection and the location about to enter the recents.
    // `inventory` is read only when a stored record needs it. True when anything was rewritten.
    bool repair(const Inventory& inventory);

  private:
    FavoritesStore& store_;
};

}  // namespace qox::catalogue
