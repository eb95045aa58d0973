#pragma once

#include "api/app_manager.h"
#include "api/networking.h"
#include "catalogue/connection_request.h"
#include "catalogue/dedicated_ip_status.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "catalogue/location_list_model.h"
#include "catalogue/location_search_filter.h"
#include "catalogue/server.h"
#include "catalogue/server_sort.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/clock.h"
#include "platform/notification_center.h"
#include "platform/observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qox::catalogue {

// The bindable model behind the country screens: the All, Favorites and Recent tabs, search,
// the P2P filter, the sort set, pings, and the connection request for a chosen row.
//
// Main thread only. Answers of the catalogue and the SDK arrive on their threads and are moved
// to the main queue before they touch the model, and notifications are delivered there, so
// every bound property is written on the main thread only and no update is lost. Made through
// create(); late answers for a model that is gone are dropped.
class CountriesModel : public LocationListModel,
                       public std::enable_shared_from_this<CountriesModel> {
  public:
    static constexpr const char* kPingedAtChangedNotification = "PingedAtChangedNotification";
    static constexpr const char* kRefreshPingValuesNotification = "RefreshPingValues";
    static constexpr const char* kLoggedInChangedNotification = "UserPreferences.LoggedInChanged";

    struct Services {
        std::shared_ptr<api::Networking> networkingManager;  // the dedicated-IP status request
        std::shared_ptr<EngineFacade> engine;
        std::shared_ptr<EngineDataFetcher> engineDataFetcher;
        std::shared_ptr<core::PreservedPreferences> preference;  // required
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<api::AppManager> appManager;     // holds the sort flags
        std::shared_ptr<ConnectionAlerts> alerts;        // none: refusals are only logged
        platform::NotificationCenter* center = nullptr;  // none: the default center
        std::shared_ptr<const platform::Clock> clock;    // none: the system clock
    };

    // Completes exactly once: when the list is shown (after its pings when ping display is
    // on), with false when it could not be loaded. A fetch asked for while one runs joins it.
    using FetchCompletion = std::function<void(bool succeeded)>;
    using StatusCompletion = std::function<void(Result<std::optional<bool>>)>;

    static std::shared_ptr<CountriesModel> create(Services services);
    ~CountriesModel() override;

    // Bound, besides the shared ones: the favourites as last read for the Favorites tab.
    platform::Observable<std::optional<std::vector<ServerPtr>>> favoritesContent;

    void setCountriesDelegate(std::weak_ptr<CountriesModelDelegate> delegate) {
        countriesDelegate_ = delegate;
    }
    // Set by the screen: the Favorites tab is the one shown.
    void setFavoriteSelected(bool selected) { favoriteSelected_ = selected; }
    bool favoriteSelected() const { return favoriteSelected_; }

    // Tabs.
    void showRecents();
    void showFavorites();
    void fetchCountries(std::function<void()> completion);
    // The same, writing one debug line per country to standard output.
    void fetchCountriesWithDebugLog(FetchCompletion completion);

    // Search text and filters onto the tab's list.
    void filterContent();
    // `cleared` false: the P2P servers of `servers`. True: the shown content re-sorted by the
    // last order chosen (name when alphabetical, else popularity); `servers` is not used.
    std::vector<ServerPtr> applyP2PFilter(const std::vector<ServerPtr>& servers, bool cleared);

    // Sort orders.
    void setSortOrder(ServerSortOrder order);
    void updateSortDescriptors();
    // How many favourite rows the Favorites tab shows.
    std::int64_t favoriteListItems() const;

    // The chosen row; `completion` hears -1001 after the change-of-connection alert.
    void connect(const Server& server, bool searching, std::function<void(long)> completion);
    // Whether the account's dedicated IP at `ip` is in use; the completion runs on the main
    // queue with the reply's value or the request's error.
    void checkDedicatedIPStatus(const std::string& ip, StatusCompletion completion);

    // Registers the notification handlers, once; they end with the model.
    void addObservers();
    // Handler bodies (and updateFavorite()).
    void resetFavorites();
    void resetForAccountChange();
    void reloadIfReachable(const platform::Notification& notification);

  private:
    // A ping pass's requests, the SDK's records of the countries and of each country's cities,
    // made off the window's thread while the built records are not yet shared with it.
    struct PingRequests {
        std::vector<sdk::Country> countries;
        std::unordered_map<const Server*, std::vector<sdk::City>> cities;  // by country
        static std::shared_ptr<PingRequests> of(const std::vector<ServerPtr>& countries);
    };

    explicit CountriesModel(Services services);

    void fetch(FetchCompletion completion, bool debugLog);
    void handleDelivery(std::uint64_t generation, const std::vector<ServerPtr>& list,
                        std::shared_ptr<PingRequests> requests, bool debugLog);
    void handleLoadFinished(std::uint64_t generation, bool failed);
    void startPingPass(std::uint64_t generation, std::vector<ServerPtr> countries,
                       std::shared_ptr<PingRequests> requests);
    void countriesMeasured(std::uint64_t generation, std::vector<ServerPtr> countries,
                           std::shared_ptr<PingRequests> requests);
    void citiesMeasured(std::uint64_t generation, std::vector<ServerPtr> countries,
                        std::vector<ServerPtr> cities);
    // Ends the running fetch: clears `fetching` and completes every waiting caller.
    void finishFetch(bool succeeded);
    void startTiming(const char* event) const;
    std::optional<Server> recommended() const;
    SortFlags sortFlags() const;
    void storeSortFlags(const SortFlags& flags);

    Services services_;
    std::weak_ptr<CountriesModelDelegate> countriesDelegate_;
    bool favoriteSelected_ = false;

    // The fetch in progress: its number (answers of older ones are dropped), its waiting
    // callers, and its ping passes still running.
    std::uint64_t generation_ = 0;
    std::vector<FetchCompletion> waiting_;
    int pingPasses_ = 0;
};

}  // namespace qox::catalogue
