#pragma once

#include "catalogue/cities_controller_model.h"
#include "catalogue/favorites_store.h"
#include "core/preserved_preferences.h"
#include "platform/observable.h"
#include "ui/kit/list_row.h"
#include "ui/locations/list_item.h"
#include "ui/locations/location_list_state.h"
#include "ui/locations/search_steps.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qox::locations {

// The city list screen without widgets: the cities of one country over the catalogue's
// CitiesControllerModel, its search field, name or ping order, stars and connection. Main
// thread only.
class CityListState : public LocationListState<CityListState> {
  public:
    struct Services {
        std::shared_ptr<catalogue::CitiesControllerModel> model;
        std::shared_ptr<catalogue::EngineDataFetcher> fetcher;   // the star of a row
        std::shared_ptr<core::PreservedPreferences> preference;  // the stored favourites
    };

    // The label of a search that found no city.
    platform::Observable<bool> noMatchShown{false};

    catalogue::CitiesControllerModel& model() const { return *services_.model; }

    // The country whose cities the page lists, set before the page shows: its cities (none when
    // it has none) and the title "<cities> / <name>".
    void fill(const std::optional<std::vector<catalogue::ServerPtr>>& cities,
              const std::optional<std::string>& title);
    // Each time the page is shown: an empty search, the stored order, fresh pings.
    void appear();
    // The window became active again.
    void windowActivated();
    // Tag 1: by ping; any other: by name.
    void applySortOrder(int tag);
    void searchTextChanged(std::string_view typed);

    std::optional<ListItem> itemAt(int row) const;
    bool connectRow(int row);
    RowView::FavoriteChange toggleFavorite(int row);

    void reloadRow(const std::string& id) override;
    void reloadContent() override;

  private:
    friend class LocationListState<CityListState>;
    explicit CityListState(Services services);
    void start();
    using Content = std::optional<std::vector<catalogue::ServerPtr>>;
    void rebuildRows();
    void rebuildRows(const Content& content);
    std::unordered_set<std::string> favoriteIds() const;
    std::size_t shownCount() const { return sorted_ ? shown_.size() : picks_.size(); }
    const catalogue::ServerPtr& shownAt(std::size_t index) const {
        return sorted_ ? shown_[index] : ranked_[picks_[index]];
    }
    kit::ListRow rowFor(const catalogue::ServerPtr& server,
                        const std::unordered_set<std::string>& favorites) const;

    // Puts `content` in the sort order into shown_ and gives their places in the ranking;
    // none when a record from elsewhere made it sort them all. A search only narrows the
    // country's cities, so their order and rows are worked out once per list, order or
    // measurement, and a keystroke picks the matches out of them in one pass: no sort, and
    // no row copied.
    std::optional<kit::ListRows::Picks> orderShown(const Content& content);
    void dropRanking();
    // The ranked row at `place`, redrawn; the rows already handed out stay as they were.
    void redrawRanked(std::size_t place, const std::unordered_set<std::string>& favorites);

    Services services_;
    // The cities shown: the ranked ones at picks_, or, once a record from elsewhere made them
    // be sorted on their own (sorted_), shown_.
    kit::ListRows::Picks picks_;
    bool sorted_ = false;
    std::vector<catalogue::ServerPtr> shown_;
    // The cities in the sort order and their rows, index for index.
    std::vector<catalogue::ServerPtr> ranked_;
    std::shared_ptr<const std::vector<kit::ListRow>> rankedRows_;
    bool rankingValid_ = false;
    catalogue::SortDescriptors rankedBy_;
    std::unordered_map<const catalogue::Server*, std::size_t> rank_;
    platform::Observable<bool>::Subscription fetching_;
    platform::Observable<std::optional<std::vector<catalogue::ServerPtr>>>::Subscription all_;
};

}  // namespace qox::locations
