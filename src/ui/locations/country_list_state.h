#pragma once

#include "api/app_manager.h"
#include "catalogue/countries_model.h"
#include "catalogue/favorites_store.h"
#include "core/event_tracker.h"
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "ui/kit/list_row.h"
#include "ui/locations/list_item.h"
#include "ui/locations/location_list_state.h"
#include "ui/locations/search_steps.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::locations {

enum class CountryTab { All, Favorites, Recent };

// The country list screen without widgets: its tabs, search field, sort and P2P filter over
// the catalogue's CountriesModel, and the rows it hands to the list. Main thread only; the
// model's notifications already arrive there.
class CountryListState : public LocationListState<CountryListState> {
  public:
    struct Services {
        std::shared_ptr<catalogue::CountriesModel> model;
        std::shared_ptr<catalogue::EngineDataFetcher> fetcher;  // the star of a row
        std::shared_ptr<api::AppManager> appManager;            // the sort flags
        std::shared_ptr<core::EventTracker> tracker;            // the filter event
        platform::NotificationCenter* center = nullptr;         // none: the default center
    };

    platform::Observable<ListControls> controls;
    platform::Observable<CountryTab> tab{CountryTab::All};
    platform::Observable<std::string> favoritesTitle;

    catalogue::CountriesModel& model() const { return *services_.model; }

    // Each time the screen is shown: All tab, empty search, the sort flags brought to one.
    void appear();
    void showTab(CountryTab which);
    void searchTextChanged(std::string_view typed);

    // The popover's and the sheet's choice.
    void applySort(catalogue::ServerSortOrder order);
    bool p2pFilterOn() const;
    // The filter sheet's choice; also the preferences reset (false).
    void didChangeP2PFilter(bool on);

    std::optional<ListItem> itemAt(int row) const;
    // The row's server to connect to; the caller runs the account check first. False when
    // the row is not a location.
    bool connectRow(int row);
    RowView::FavoriteChange toggleFavorite(int row);
    // The country whose cities the row's arrow opens; none off the list or on Favorites.
    catalogue::ServerPtr citiesOf(int row) const;

    // The model's row delegate.
    void reloadRow(const std::string& id) override;
    void reloadContent() override;
    // "FavoritesUpdated": the tab's title, and the list while Favorites is shown, brought up
    // to date on the main queue.
    void favoritesChanged();

  private:
    friend class LocationListState<CountryListState>;
    explicit CountryListState(Services services);
    void start();
    void rebuildRows();
    // Rebuilds the rows unless publishing the list has done so since `builds` was read.
    void rebuildRowsUnlessBuiltSince(unsigned long long builds);
    kit::ListRow rowFor(const catalogue::ServerPtr& server) const;
    void setListButtons(ListControls& controls, bool enabled) const;
    void updateFavoritesTitle();
    void refreshFavorites();
    // How many favourites the model read for the Favorites tab.
    long long shownFavorites() const;

    Services services_;
    std::vector<catalogue::ServerPtr> shown_;
    platform::NotificationCenter::ScopedObserver favoritesObserver_;
    bool favoritesRefreshPending_ = false;
    unsigned long long rowBuilds_ = 0;  // counts rebuildRows()
};

}  // namespace qox::locations
