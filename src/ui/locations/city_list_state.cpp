/*
 * Turns one country's cities into the rows on screen. The whole country is sorted once into a
 * ranking with a ready row per city; a search then only picks places out of it, and the rows are
 * published as the shared row vector plus those places. Content holding a record outside the
 * ranking is sorted separately into shown_. Row actions go through itemAt, which resolves an index
 * against whichever of the two is in use.
 */
#include "ui/locations/city_list_state.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace qox::locations {

CityListState::CityListState(Services services) : services_(std::move(services)) {}

// Separate from the constructor because weak_from_this gives an empty pointer until a shared_ptr
// owns the object.
void CityListState::start() {
    auto& model = *services_.model;
    followModel(model);
    std::weak_ptr<CityListState> weak = weak_from_this();
    // New latencies change the ping order of the same records.
    fetching_ = model.fetching.observe([weak](bool fetching) {
        auto self = weak.lock();
        // Only the end of a fetch matters: the new latencies are in by then.
        if (!self || fetching) return;
        self->dropRanking();
        self->rebuildRows();
    });
    // A new country's cities are ranked when next shown.
    all_ = model.contentWithCities.observe([weak](const auto&) {
        if (auto self = weak.lock()) self->dropRanking();
    });
    rebuildRows();
}

void CityListState::dropRanking() {
    // rank_ is keyed by raw pointers that ranked_ keeps alive, so the two are emptied together.
    rankingValid_ = false;
    ranked_.clear();
    rankedRows_.reset();
    rank_.clear();
}

void CityListState::redrawRanked(std::size_t place,
                                 const std::unordered_set<std::string>& favorites) {
    // The old vector may still be shared with a published list, so the change is made in a copy
    // that then replaces it.
    auto rows = std::make_shared<std::vector<kit::ListRow>>(*rankedRows_);
    (*rows)[place] = rowFor(ranked_[place], favorites);
    rankedRows_ = std::move(rows);
}

std::optional<kit::ListRows::Picks> CityListState::orderShown(const Content& published) {
    static const std::vector<catalogue::ServerPtr> kNone;
    const auto& model = *services_.model;
    const auto& content = published ? *published : kNone;
    const auto descriptors = model.sortDescriptors.get();
    // The ranking is reused until it is dropped or the order differs from the one it was made
    // with, so changing the sort needs no explicit drop.
    if (!rankingValid_ || rankedBy_ != descriptors) {
        dropRanking();
        rankedBy_ = descriptors;
        const auto all =
            model.contentWithCities.get().value_or(std::vector<catalogue::ServerPtr>{});
        ranked_ = catalogue::ServerSort::sorted(all, descriptors);
        // Nulls go before the rows are made: rowFor dereferences its server, and places must agree
        // between ranked_ and rankedRows_.
        std::erase(ranked_, nullptr);
        const auto favorites = favoriteIds();
        auto rows = std::make_shared<std::vector<kit::ListRow>>();
        rows->reserve(ranked_.size());
        for (const auto& server : ranked_) {
            // emplace keeps the first place of a record listed twice; its count below then repeats
            // that place.
            rank_.emplace(server.get(), rows->size());
            rows->push_back(rowFor(server, favorites));
        }
        rankedRows_ = std::move(rows);
        rankingValid_ = true;
    }
    shown_.clear();
    picks_.clear();
    sorted_ = false;
    // How often each ranked city is in `content`.
    std::vector<std::uint32_t> times(ranked_.size(), 0);
    // Counts instead of sorting. With ranked A, B, C and content C, A the counts are 1, 0, 1 and
    // the picks 0, 2: A, then C, in sort order.
    for (const auto& server : content) {
        const auto found = rank_.find(server.get());
        if (found == rank_.end()) {
            // A record from elsewhere: the full sort.
            shown_ = catalogue::ServerSort::sorted(content, descriptors);
            std::erase(shown_, nullptr);
            sorted_ = true;
            return std::nullopt;
        }
        ++times[found->second];
    }
    picks_.reserve(content.size());
    for (std::size_t place = 0; place < ranked_.size(); ++place) {
        for (std::uint32_t i = 0; i < times[place]; ++i)
            picks_.push_back(static_cast<std::uint32_t>(place));
    }
    // Returns a copy: picks_ stays behind for shownAt, while the caller moves its own into the
    // published rows.
    return picks_;
}

void CityListState::fill(const std::optional<std::vector<catalogue::ServerPtr>>& cities,
                         const std::optional<std::string>& title) {
    auto& model = *services_.model;
    // Both lists start out the same: the ranking is made from contentWithCities, and content is
    // what a search narrows.
    model.content.set(cities);
    model.contentWithCities.set(cities);
    model.countryName.set(title);
}

void CityListState::appear() {
    auto& model = *services_.model;
    noMatchShown.set(false);
    model.searchingValue.set(std::string());
    model.updateSortDescriptors();
    model.searchingValue.set(std::string());
    fieldText.set(std::string());
    model.searching.set(false);
    model.trackCitiesViewed();
    model.refreshCities();
    // Comes last, so the filter runs with the search already emptied.
    model.filterContent();
}

void CityListState::windowActivated() {
    services_.model->refreshCities();
}

void CityListState::applySortOrder(int tag) {
    services_.model->sortDescriptors.set(tag == 1 ? catalogue::ServerSort::cityPingSet()
                                                  : catalogue::ServerSort::cityNameSet());
}

void CityListState::searchTextChanged(std::string_view typed) {
    auto& model = *services_.model;
    const auto edit = SearchEdit::of(typed);
    // The model searches for `cut`, while the field shows `reduced`; the two may differ.
    model.searching.set(!edit.cut.empty());
    model.searchingValue.set(edit.cut);
    fieldText.set(edit.reduced);
    model.filterContent();
    // An emptied field is no search, so the label stays hidden even for a country without cities.
    if (edit.reduced.empty()) {
        model.searchingValue.set(std::string());
        fieldText.set(std::string());
        noMatchShown.set(false);
        return;
    }
    // The rows were rebuilt from the filtered list: no copy of it is needed to see it empty.
    noMatchShown.set(shownCount() == 0);
}

// Rows.

std::unordered_set<std::string> CityListState::favoriteIds() const {
    std::unordered_set<std::string> ids;
    if (!services_.preference) return ids;
    for (const auto& favorite : *services_.preference->sharedFavorites<catalogue::Server>())
        ids.insert(favorite.id);
    return ids;
}

kit::ListRow CityListState::rowFor(const catalogue::ServerPtr& server,
                                   const std::unordered_set<std::string>& favorites) const {
    // A city stored as a favourite shows its star even when its record was never marked; the
    // mark is never cleared here.
    if (!server->favorite && favorites.count(server->id)) server->favorite = true;
    kit::ListRow row = locationRow(*server);
    // A latency of 42 gives "42 ms"; zero, a negative value or the unmeasured mark leaves the
    // subtitle as locationRow made it.
    if (services_.model->enablePing.get() && server->latency > 0 &&
        server->latency != catalogue::Server::kUnmeasuredLatency) {
        row.subtitle = std::to_string(server->latency) + " ms";
    }
    row.hasArrow = RowView::arrowShown(true, false, false, false);
    return row;
}

void CityListState::rebuildRows() {
    rebuildRows(services_.model->content.get());
}

void CityListState::rebuildRows(const Content& content) {
    // With picks, the ranked rows are reused and only changed stars are redrawn; without them, a
    // row is built for each city in shown_.
    auto picks = orderShown(content);
    const auto favorites = favoriteIds();
    if (!picks) {
        std::vector<kit::ListRow> list;
        list.reserve(shown_.size());
        for (const auto& server : shown_) list.push_back(rowFor(server, favorites));
        rows.set(std::move(list));
        return;
    }
    // Rows whose star changed are redrawn in one new copy; lists handed out keep theirs.
    std::shared_ptr<std::vector<kit::ListRow>> redrawn;
    for (const auto place : *picks) {
        const auto& server = ranked_[place];
        const bool starred = server->favorite || favorites.count(server->id) > 0;
        if ((*rankedRows_)[place].starred != starred) {
            if (!redrawn) redrawn = std::make_shared<std::vector<kit::ListRow>>(*rankedRows_);
            (*redrawn)[place] = rowFor(server, favorites);
        }
    }
    if (redrawn) rankedRows_ = std::move(redrawn);
    rows.set(kit::ListRows(rankedRows_, std::move(*picks)));
}

std::optional<ListItem> CityListState::itemAt(int row) const {
    // The range check is against the cities now shown, so a row index from an older, longer list
    // gives none instead of reading past the end.
    if (row < 0 || static_cast<std::size_t>(row) >= shownCount()) return std::nullopt;
    return ListItem{shownAt(static_cast<std::size_t>(row)), RowType::City};
}

bool CityListState::connectRow(int row) {
    const auto item = itemAt(row);
    if (!item) return false;
    // The second argument tells the model whether the row was chosen while the search field held
    // text.
    services_.model->connect(*item->server, !fieldText.get().empty());
    return true;
}

RowView::FavoriteChange CityListState::toggleFavorite(int row) {
    const auto item = itemAt(row);
    if (!item || !services_.fetcher) return RowView::FavoriteChange::Nothing;
    return RowView::toggleFavorite(*item, services_.fetcher->favorites());
}

void CityListState::reloadRow(const std::string& id) {
    const std::size_t count = shownCount();
    if (count == 0) return;
    std::size_t index = 0;
    while (index < count && shownAt(index)->id != id) ++index;
    if (index == count) index = 0;
    const auto favorites = favoriteIds();
    // The ranked row is redrawn as well; otherwise the next keystroke would bring the old one
    // back.
    if (const auto found = rank_.find(shownAt(index).get()); found != rank_.end())
        redrawRanked(found->second, favorites);
    auto list = rows.get().copy();
    list[index] = rowFor(shownAt(index), favorites);
    rows.set(std::move(list));
}

void CityListState::reloadContent() {
    // Dropping the ranking makes the rows anew, where a plain rebuild would redraw only those
    // whose star changed.
    dropRanking();
    rebuildRows();
}

}  // namespace qox::locations
