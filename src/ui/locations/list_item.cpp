/*
 * Decides what a location row does with its arrow and star, and which text names a server. A star
 * click is handled in two steps: the change is picked from the item alone, then applied to the
 * store, so the choice can also be asked for without side effects. Everything here is static and
 * keeps no state between calls.
 */
#include "ui/locations/list_item.h"

#include "ui/kit/outside_text.h"

namespace qox::locations {

bool RowView::arrowShown(bool hasArrowButton, bool previous, bool suppressArrow, bool hasCities) {
    if (!hasArrowButton) return previous;
    return !suppressArrow && hasCities;
}

RowView::FavoriteChange RowView::favoriteChange(const ListItem& item) {
    if (!item.server) return FavoriteChange::Nothing;
    // Tested before the row type, so a marked server is removed from whichever kind of row was
    // clicked.
    if (item.server->favorite) return FavoriteChange::Remove;
    switch (item.rowType) {
        case RowType::Country:
        case RowType::City:
        case RowType::FastestServer:
            return FavoriteChange::AddFromLocation;
        case RowType::Recent:
            return FavoriteChange::AddFromRecent;
        // A Favorite row gets this far only when its server is no longer marked, and then nothing
        // is added.
        case RowType::Favorite:
        case RowType::NotSet:
        case RowType::DedicatedIp:
            break;
    }
    return FavoriteChange::Nothing;
}

RowView::FavoriteChange RowView::toggleFavorite(const ListItem& item,
                                                catalogue::FavoritesStore& store) {
    // A row without a server yields Nothing, so the branches below that dereference the server
    // always have one.
    const FavoriteChange change = favoriteChange(item);
    switch (change) {
        case FavoriteChange::Remove:
            store.removeFavorite(*item.server);
            break;
        case FavoriteChange::AddFromLocation:
            store.addFavorite(*item.server, catalogue::FavoriteVia::Location);
            break;
        case FavoriteChange::AddFromRecent:
            store.addFavorite(*item.server, catalogue::FavoriteVia::Recent);
            break;
        case FavoriteChange::Nothing:
            break;
    }
    return change;
}

std::optional<std::string> ServerNameValueTransformer::displayName(
    const catalogue::Server* server) {
    if (!server) return std::nullopt;
    switch (server->type) {
        case catalogue::ServerType::City:
            return kit::locationTitle(server->name, server->code);
        case catalogue::ServerType::DedicatedIp:
            return server->ip;
        case catalogue::ServerType::Country:
        case catalogue::ServerType::FastestServer:
        case catalogue::ServerType::Shortcut:
            break;
    }
    return server->name;
}

}  // namespace qox::locations
