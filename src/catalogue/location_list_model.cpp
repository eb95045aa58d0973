/*
 * Applies favourite changes and search outcomes to the bound properties of the list models. A
 * favourite change edits the shared record in place and redraws one row, while a search outcome
 * replaces the whole content.
 */
#include "catalogue/location_list_model.h"

#include "catalogue/favorites_store.h"
#include "platform/log.h"

namespace qox::catalogue {

platform::NotificationCenter& LocationListModel::center() const {
    return center_ ? *center_ : platform::NotificationCenter::defaultCenter();
}

void LocationListModel::withDelegate(
    const std::function<void(ContentUpdateDelegate&)>& call) const {
    if (auto delegate = delegate_.lock()) call(*delegate);
}

void LocationListModel::updateFavorite(const platform::Notification& notification) {
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* update = std::any_cast<FavoritesUpdate>(&notification.object);
    if (!update) return;
    const auto shown = content.get();
    if (!shown) return;
    for (const auto& server : *shown) {
        if (server && server->id == update->object.id) {
            // The list holds shared pointers, so this changes the shown record itself; `content`
            // is not set again, hence the row reload.
            server->favorite = update->favoriteNow();
            withDelegate([&](ContentUpdateDelegate& delegate) { delegate.reloadRow(server->id); });
            return;
        }
    }
}

void LocationListModel::showFiltered(LocationSearchFilter::Outcome outcome) {
    searchingValue.set(outcome.searchingValue);
    if (!outcome.searchingValue.empty()) {
        platform::Log::debug({}, "searchingValue " + outcome.searchingValue);
    }
    content.set(std::move(outcome.content));
}

void LocationListModel::resetP2PFilter() {
    // Key 0 is the P2P entry of defaultFilters; other entries keep their state.
    filterValue_[0] = LocationSearchFilter::defaultFilters().at(0);
}

}  // namespace qox::catalogue
