/*
 * Turns tab switches, typed text and favourites announcements into rows and control settings for a
 * country list. An action first updates the model; rebuildRows then sorts the model's content into
 * shown_ and publishes one ListRow per entry, so a row number means the same place in both. Since
 * publishing content can itself rebuild the rows, callers note rowBuilds_ beforehand and skip a
 * second rebuild when it has moved. Control settings are read, changed and published as a whole
 * ListControls value. Callbacks that may run later hold the object weakly.
 */
#include "ui/locations/country_list_state.h"

#include "platform/main_queue.h"
#include "ui/locations/p2p_filter.h"

#include <algorithm>

namespace qox::locations {

CountryListState::CountryListState(Services services) : services_(std::move(services)) {}

// Kept apart from the constructor because weak_from_this gives an empty pointer until a shared_ptr
// owns the object. Run from the constructor, the favourites callback would never find its state.
void CountryListState::start() {
    followModel(*services_.model);
    std::weak_ptr<CountryListState> weak = weak_from_this();
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    // The callback holds only a weak pointer, so the registration does not keep the state alive,
    // and an announcement delivered after the state is gone does nothing.
    favoritesObserver_ = center.addScopedObserver(
        catalogue::FavoritesStore::kFavoritesUpdated, nullptr,
        platform::NotificationCenter::Delivery::MainQueue, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->favoritesChanged();
        });
    updateFavoritesTitle();
    rebuildRows();
}

// Rows.

kit::ListRow CountryListState::rowFor(const catalogue::ServerPtr& server) const {
    kit::ListRow row = locationRow(*server);
    const bool onFavorites = tab.get() == CountryTab::Favorites;
    // A country with servers still counts as having no cities while Favorites is shown. This
    // agrees with citiesOf, which returns null on that tab, so an arrow there would have nothing
    // to open.
    const bool hasCities = !onFavorites && server->servers && !server->servers->empty();
    row.hasArrow = RowView::arrowShown(true, false, onFavorites, hasCities);
    return row;
}

void CountryListState::rebuildRows() {
    // Counted before anything is published, so a caller that read the number earlier sees the
    // change even when it is reached through an observer of rows.
    ++rowBuilds_;
    const auto& model = *services_.model;
    // Content that is not there yet is treated as an empty list, which publishes zero rows rather
    // than leaving the former ones standing.
    const auto content = model.content.get().value_or(std::vector<catalogue::ServerPtr>{});
    shown_ = catalogue::ServerSort::sorted(content, model.sortDescriptors.get());
    // rowFor and the id search in reloadRow dereference the entries unchecked, so null ones must
    // be gone before the rows are made.
    shown_.erase(std::remove(shown_.begin(), shown_.end(), nullptr), shown_.end());
    std::vector<kit::ListRow> list;
    list.reserve(shown_.size());
    for (const auto& server : shown_) list.push_back(rowFor(server));
    rows.set(std::move(list));
    // A list that lands after its load reported none (the load's end can reach us first) takes
    // the "no locations" notice away.
    auto state = controls.get();
    // Works in one direction only: an empty rebuild never raises the notice. Raising it is left to
    // the end of the load in showTab and to searchTextChanged.
    if (state.emptyLabelShown && !shown_.empty()) {
        state.emptyLabelShown = false;
        state.gridLines = true;
        controls.set(state);
    }
}

// A new list published rebuilds the rows already; sorting and drawing thousands of rows twice
// in one turn is what a tab switch would otherwise cost.
void CountryListState::rebuildRowsUnlessBuiltSince(unsigned long long builds) {
    // If 7 was read before the model published and a rebuild followed, the counter is now 8 and
    // nothing is done. If it is still 7, no rebuild took place and one runs here.
    if (rowBuilds_ == builds) rebuildRows();
}

std::optional<ListItem> CountryListState::itemAt(int row) const {
    // The row actions look their row up here, so a number outside the current list ends as
    // nullopt. With 5 servers shown, rows 0 to 4 are valid, while -1 and 5 are refused.
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return std::nullopt;
    const auto& server = shown_[static_cast<std::size_t>(row)];
    const auto type =
        server->type == catalogue::ServerType::Country ? RowType::Country : RowType::City;
    return ListItem{server, type};
}

bool CountryListState::connectRow(int row) {
    const auto item = itemAt(row);
    if (!item) return false;
    // The second argument is true when the search field holds text at the moment of connecting.
    services_.model->connect(*item->server, !fieldText.get().empty(), {});
    return true;
}

RowView::FavoriteChange CountryListState::toggleFavorite(int row) {
    const auto item = itemAt(row);
    // Without a fetcher there is no favourites store to change, so the answer is the same as for a
    // row off the list.
    if (!item || !services_.fetcher) return RowView::FavoriteChange::Nothing;
    return RowView::toggleFavorite(*item, services_.fetcher->favorites());
}

catalogue::ServerPtr CountryListState::citiesOf(int row) const {
    const auto item = itemAt(row);
    if (!item || tab.get() == CountryTab::Favorites) return nullptr;
    return item->server;
}

void CountryListState::reloadRow(const std::string& id) {
    auto found = std::find_if(shown_.begin(), shown_.end(),
                              [&](const auto& server) { return server->id == id; });
    // An id that is not shown falls back to row 0, which is then remade from its own server and
    // keeps its place.
    const auto index = found == shown_.end() ? 0 : found - shown_.begin();
    // Guards the fallback index: with an empty list, row 0 does not exist.
    if (!shown_.empty()) {
        // Only one row is made anew, on a copy of the published list. The order is not sorted
        // again, so the row stays put even if the changed value is one the list is sorted by.
        auto list = rows.get().copy();
        list[static_cast<std::size_t>(index)] = rowFor(shown_[static_cast<std::size_t>(index)]);
        rows.set(std::move(list));
    }
    updateFavoritesTitle();
    if (tab.get() == CountryTab::Favorites) {
        auto state = controls.get();
        // Three favourites show no grid lines, four do.
        state.gridLines = services_.model->favoriteListItems() > 3;
        controls.set(state);
    }
}

void CountryListState::reloadContent() {
    rebuildRows();
}

void CountryListState::favoritesChanged() {
    // Announcements that come while a refresh is queued are answered by it: the favourites
    // are read, counted and sorted once however many there were.
    if (favoritesRefreshPending_) return;
    // Stays set until refreshFavorites runs. If five announcements arrive before then, the first
    // queues the refresh and the other four return early.
    favoritesRefreshPending_ = true;
    std::weak_ptr<CountryListState> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->refreshFavorites();
    });
}

void CountryListState::refreshFavorites() {
    // Cleared before the work starts, so an announcement raised during the refresh queues another
    // one instead of being lost.
    favoritesRefreshPending_ = false;
    if (tab.get() != CountryTab::Favorites) {
        updateFavoritesTitle();
        return;
    }
    // The list just read gives the count too.
    const auto builds = rowBuilds_;
    services_.model->showFavorites();
    const auto count = shownFavorites();
    favoritesTitle.set(locations::favoritesTitle(count));
    // When the last favourite has been removed, the count is 0 and the user is taken to the All
    // tab instead of being left on an empty list.
    if (count > 0) {
        rebuildRowsUnlessBuiltSince(builds);
    } else {
        showTab(CountryTab::All);
    }
}

long long CountryListState::shownFavorites() const {
    // A list that has not been read counts as 0. The number is current only after showFavorites,
    // so both callers run that first.
    const auto& favorites = services_.model->favoritesContent.get();
    return favorites ? static_cast<long long>(favorites->size()) : 0;
}

void CountryListState::updateFavoritesTitle() {
    favoritesTitle.set(locations::favoritesTitle(services_.model->favoriteListItems()));
}

// Appearing and tabs.

void CountryListState::appear() {
    auto& model = *services_.model;
    model.searching.set(false);
    model.searchingValue.set(std::string());
    fieldText.set(std::string());
    // Also starts a country fetch, so each appearance asks the model for the list again.
    showTab(CountryTab::All);
    model.setFavoriteSelected(false);
    // With no app manager there are no flags to read, and neither branch below touches the sort
    // order.
    const bool alphabetical =
        services_.appManager && services_.appManager->isAlphabaticalSortingEnabled;
    if (alphabetical) {
        model.setSortOrder(catalogue::ServerSortOrder::alphabetical);
    } else if (services_.appManager) {
        // One flag only: the order shown stays as it was.
        services_.appManager->isPopularitySortingEnabled = true;
        services_.appManager->isPingSortingEnabled = false;
    }
    updateFavoritesTitle();
}

// Changes only the value passed in. The caller has to publish it through controls before the
// buttons show the difference.
void CountryListState::setListButtons(ListControls& state, bool enabled) const {
    state.listButtonsEnabled = enabled;
    state.listButtonsAlpha = enabled ? 1.0 : 0.5;
}

void CountryListState::showTab(CountryTab which) {
    auto& model = *services_.model;
    if (which == CountryTab::All) model.setFavoriteSelected(false);
    // Starts from a fresh value, so what is not set below, such as the gap width left by a search,
    // goes back to its default. Only the grid lines are carried over, until the new tab's content
    // decides them.
    ListControls state;
    state.searchBoxAlpha = which == CountryTab::Recent ? 0.5 : 1.0;
    state.searchFieldEnabled = which != CountryTab::Recent;
    state.searchFieldAlpha = which == CountryTab::Recent ? 0.5 : 1.0;
    setListButtons(state, which == CountryTab::All);
    state.emptyLabelShown = false;
    state.gridLines = controls.get().gridLines;
    // Set before the content changes, because rowFor and citiesOf read the tab. Rows built under
    // the former tab would carry the wrong arrows.
    tab.set(which);
    const auto builds = rowBuilds_;
    fieldText.set(std::string());
    model.searchingValue.set(std::string());
    switch (which) {
        case CountryTab::All: {
            // Published before the fetch because the callback amends whatever controls holds. This
            // case then returns early: publishing `state` again at the end could overwrite the
            // callback's result if the fetch completed at once.
            controls.set(state);
            std::weak_ptr<CountryListState> weak = weak_from_this();
            model.fetchCountries([weak] {
                auto self = weak.lock();
                if (!self) return;
                auto& m = *self->services_.model;
                const auto countries = m.countriesContent.get();
                auto after = self->controls.get();
                // Judged by the whole country list, not the filtered content, so a filter that
                // matches nothing does not count as a failed load. Lines and notice are opposites:
                // 0 countries or none loaded gives the notice, 1 or more gives lines.
                after.gridLines = countries && !countries->empty();
                // No server list at all: the page says so rather than staying blank.
                after.emptyLabelShown = !after.gridLines;
                // Has to come before rebuildRows, which reads controls again and withdraws the
                // notice if rows turn out to exist.
                self->controls.set(after);
                m.filterContent();
                self->rebuildRows();
            });
            return;
        }
        case CountryTab::Favorites:
            model.showFavorites();
            model.setFavoriteSelected(true);
            // Counted after showFavorites, so the lines fit the list just read.
            state.gridLines = favoritesGridLines(shownFavorites());
            break;
        case CountryTab::Recent:
            model.showRecents();
            model.setFavoriteSelected(false);
            state.gridLines = false;
            break;
    }
    controls.set(state);
    rebuildRowsUnlessBuiltSince(builds);
}

// Search.

void CountryListState::searchTextChanged(std::string_view typed) {
    auto& model = *services_.model;
    // The typed text yields two forms: `cut` goes to the model, `reduced` goes back into the field
    // and decides below whether a search is on. Both are stored before filterContent runs.
    const auto edit = SearchEdit::of(typed);
    model.searching.set(!edit.cut.empty());
    model.searchingValue.set(edit.cut);
    fieldText.set(edit.reduced);
    auto state = controls.get();
    if (edit.reduced.empty()) {
        state.searchGapWidth = 18;
        // Favorites keeps its buttons disabled even with an empty field, as showTab enables them
        // for All alone.
        if (tab.get() != CountryTab::Favorites) setListButtons(state, true);
        model.filterContent();
        model.searchingValue.set(std::string());
        fieldText.set(std::string());
        state.emptyLabelShown = false;
    } else {
        state.searchGapWidth = 0;
        setListButtons(state, false);
        model.filterContent();
        // Read after filterContent, so the notice and the grid lines reflect the result for the
        // text just typed.
        const auto content = model.content.get();
        const bool empty = !content || content->empty();
        state.gridLines = !empty;
        state.emptyLabelShown = empty;
    }
    controls.set(state);
}

// Sort and filter.

void CountryListState::applySort(catalogue::ServerSortOrder order) {
    services_.model->setSortOrder(order);
}

bool CountryListState::p2pFilterOn() const {
    return locations::p2pFilterOn(*services_.model);
}

void CountryListState::didChangeP2PFilter(bool on) {
    // The tracker is lent as a raw pointer, null when the services hold none.
    chooseP2PFilter(*services_.model, on, services_.tracker.get());
}

}  // namespace qox::locations
