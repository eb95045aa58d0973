#include "ui/locations/city_list_state.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace qox::locations {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::shared_ptr<CityListState> CityListState::create(Services services) {
    std::shared_ptr<CityListState> state(new CityListState(std::move(services)));
    state->start();
    return state;
}

CityListState::CityListState(Services services) : services_(std::move(services)) {}

void CityListState::start() {
    auto& model = *services_.model;
    std::weak_ptr<CityListState> weak = weak_from_this();
    model.setDelegate(weak);
    model.addObservers();
    content_ = model.content.observe([weak](const auto&) {
        if (auto self = weak.lock()) self->rebuildRows();
    });
    sort_ = model.sortDescriptors.observe([weak](const auto&) {
        if (auto self = weak.lock()) self->rebuildRows();
    });
    // New latencies change the ping order of the same records.
    fetching_ = model.fetching.observe([weak](bool fetching) {
        auto self = weak.lock();
        if (!self || fetching) return;
        self->rank_.clear();
        self->rowCache_.clear();
        self->rebuildRows();
    });
    rebuildRows();
}

std::vector<catalogue::ServerPtr> CityListState::sortedContent() {
    const auto& model = *services_.model;
    const auto content = model.content.get().value_or(std::vector<catalogue::ServerPtr>{});
    const auto& descriptors = model.sortDescriptors.get();
    const auto all = model.contentWithCities.get().value_or(std::vector<catalogue::ServerPtr>{});
    if (rank_.empty() || rankedBy_ != descriptors || rankedFrom_ != all) {
        rank_.clear();
        rowCache_.clear();
        rankedFrom_ = all;
        rankedBy_ = descriptors;
        const auto sorted = catalogue::ServerSort::sorted(all, descriptors);
        for (std::size_t i = 0; i < sorted.size(); ++i) rank_.emplace(sorted[i].get(), i);
    }
    std::vector<std::pair<std::size_t, catalogue::ServerPtr>> ranked;
    ranked.reserve(content.size());
    for (const auto& server : content) {
        const auto found = rank_.find(server.get());
        // A record from elsewhere: the full sort.
        if (found == rank_.end()) return catalogue::ServerSort::sorted(content, descriptors);
        ranked.emplace_back(found->second, server);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<catalogue::ServerPtr> out;
    out.reserve(ranked.size());
    for (auto& [rank, server] : ranked) out.push_back(std::move(server));
    return out;
}

void CityListState::fill(const std::optional<std::vector<catalogue::ServerPtr>>& cities,
                         const std::optional<std::string>& title) {
    auto& model = *services_.model;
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
    model.searching.set(!edit.cut.empty());
    model.searchingValue.set(edit.cut);
    fieldText.set(edit.reduced);
    model.filterContent();
    if (edit.reduced.empty()) {
        model.searchingValue.set(std::string());
        fieldText.set(std::string());
        noMatchShown.set(false);
        return;
    }
    const auto content = model.content.get();
    noMatchShown.set(!content || content->empty());
}

// Rows.

std::unordered_set<std::string> CityListState::favoriteIds() const {
    std::unordered_set<std::string> ids;
    if (!services_.preference) return ids;
    for (const auto& favorite : services_.preference->favorites<catalogue::Server>())
        ids.insert(favorite.id);
    return ids;
}

kit::ListRow CityListState::rowFor(const catalogue::ServerPtr& server,
                                   const std::unordered_set<std::string>& favorites) const {
    // A city stored as a favourite shows its star even when its record was never marked; the
    // mark is never cleared here.
    if (!server->favorite && favorites.count(server->id)) server->favorite = true;
    kit::ListRow row;
    row.id = server->id;
    row.flagCode = lowerCase(server->code);
    row.title = ServerNameValueTransformer::displayName(server.get()).value_or(std::string());
    if (services_.model->enablePing.get() && server->latency > 0 &&
        server->latency != catalogue::Server::kUnmeasuredLatency) {
        row.subtitle = std::to_string(server->latency) + " ms";
    }
    row.showsStar = true;
    row.starred = server->favorite;
    row.hasArrow = RowView::arrowShown(true, false, false, false);
    return row;
}

void CityListState::rebuildRows() {
    shown_ = sortedContent();
    shown_.erase(std::remove(shown_.begin(), shown_.end(), nullptr), shown_.end());
    std::vector<kit::ListRow> list;
    list.reserve(shown_.size());
    const auto favorites = favoriteIds();
    for (const auto& server : shown_) {
        auto cached = rowCache_.find(server.get());
        if (cached != rowCache_.end() &&
            cached->second.starred == (server->favorite || favorites.count(server->id) > 0)) {
            list.push_back(cached->second);
            continue;
        }
        list.push_back(rowFor(server, favorites));
        if (rank_.count(server.get())) rowCache_[server.get()] = list.back();
    }
    rows.set(std::move(list));
}

std::optional<ListItem> CityListState::itemAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return std::nullopt;
    return ListItem{shown_[static_cast<std::size_t>(row)], RowType::City};
}

bool CityListState::connectRow(int row) {
    const auto item = itemAt(row);
    if (!item) return false;
    services_.model->connect(*item->server, !fieldText.get().empty());
    return true;
}

RowView::FavoriteChange CityListState::toggleFavorite(int row) {
    const auto item = itemAt(row);
    if (!item || !services_.fetcher) return RowView::FavoriteChange::Nothing;
    return RowView::toggleFavorite(*item, services_.fetcher->favorites());
}

void CityListState::reloadRow(const std::string& id) {
    if (shown_.empty()) return;
    auto found = std::find_if(shown_.begin(), shown_.end(),
                              [&](const auto& server) { return server->id == id; });
    const auto index = static_cast<std::size_t>(found == shown_.end() ? 0 : found - shown_.begin());
    auto list = rows.get();
    rowCache_.erase(shown_[index].get());
    list[index] = rowFor(shown_[index], favoriteIds());
    rows.set(std::move(list));
}

void CityListState::reloadContent() {
    rank_.clear();
    rowCache_.clear();
    rebuildRows();
}

}  // namespace qox::locations
