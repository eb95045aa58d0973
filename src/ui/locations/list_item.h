#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/favorites_store.h"
#include "catalogue/server.h"

#include <optional>
#include <string>

namespace qox::locations {

// The kinds of row a location list shows; the order is fixed.
enum class RowType { Recent, Favorite, Country, City, FastestServer, NotSet, DedicatedIp };

// One row of a location list: a shared server record and the kind of row it is.
struct ListItem {
    catalogue::ServerPtr server;
    RowType rowType = RowType::NotSet;
    // The same shared record, not an equal one.
    bool operator==(const ListItem&) const = default;
};

// What a location row decides; the list's delegate paints the outcome.
class RowView {
  public:
    // Whether the row shows the arrow to the country's cities. A row drawn without an arrow
    // button keeps whatever it had (`previous`).
    static bool arrowShown(bool hasArrowButton, bool previous, bool suppressArrow, bool hasCities);

    // What a star click does to the row's server.
    enum class FavoriteChange { Nothing, Remove, AddFromLocation, AddFromRecent };
    static FavoriteChange favoriteChange(const ListItem& item);
    // Applies the star click; the store marks the server and posts "FavoritesUpdated".
    static FavoriteChange toggleFavorite(const ListItem& item, catalogue::FavoritesStore& store);
};

// The text a location is shown with: a city as "name, code", a dedicated IP as its address,
// anything else by its name; no server gives no text.
class ServerNameValueTransformer {
  public:
    static std::optional<std::string> displayName(const catalogue::Server* server);
};

}  // namespace qox::locations
