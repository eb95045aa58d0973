#pragma once

#include "catalogue/cities_controller_model.h"
#include "catalogue/favorites_store.h"
#include "core/preserved_preferences.h"
#include "platform/observable.h"
#include "ui/kit/list_row.h"
#include "ui/locations/list_item.h"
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
class CityListState : public catalogue::ContentUpdateDelegate,
                      public std::enable_shared_from_this<CityListState> {
  public:
    struct Services {
        std::shared_ptr<catalogue::CitiesControllerModel> model;
        std::shared_ptr<catalogue::EngineDataFetcher> fetcher;   // the star of a row
        std::shared_ptr<core::PreservedPreferences> preference;  // the stored favourites
    };

    static std::shared_ptr<CityListState> create(Services services);

    platform::Observable<std::vector<kit::ListRow>> rows;
    platform::Observable<std::string> fieldText;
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
    explicit CityListState(Services services);
    void start();
    void rebuildRows();
    std::unordered_set<std::string> favoriteIds() const;
    kit::ListRow rowFor(const catalogue::ServerPtr& server,
                        const std::unordered_set<std::string>& favorites) const;

    // `content` in the sort order. A search only narrows the country's cities, so their
    // order is worked out once per list, order or measurement and each keystroke reuses it.
    std::vector<catalogue::ServerPtr> sortedContent();

    Services services_;
    std::vector<catalogue::ServerPtr> shown_;
    std::vector<catalogue::ServerPtr> rankedFrom_;
    catalogue::SortDescriptors rankedBy_;
    std::unordered_map<const catalogue::Server*, std::size_t> rank_;
    // The rows last drawn for the ranked records; dropped with the ranks.
    std::unordered_map<const catalogue::Server*, kit::ListRow> rowCache_;
    platform::Observable<bool>::Subscription fetching_;
    platform::Observable<std::optional<std::vector<catalogue::ServerPtr>>>::Subscription content_;
    platform::Observable<catalogue::SortDescriptors>::Subscription sort_;
};

}  // namespace qox::locations
