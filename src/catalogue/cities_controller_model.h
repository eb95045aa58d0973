#pragma once

#include "catalogue/connection_request.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "catalogue/location_list_model.h"
#include "catalogue/location_search_filter.h"
#include "catalogue/server.h"
#include "catalogue/server_sort.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/notification_center.h"
#include "platform/observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::catalogue {

// The bindable model behind the city screen: the cities of one country, search, the P2P
// filter, the sort set, pings and favourite marks, and the connection request for a chosen
// city.
//
// Main thread only. The SDK answers a ping refresh on a thread of its own; the answer is moved
// to the main queue before it touches the model, and notifications are delivered there, so
// every bound property is written on the main thread only. Made through create(); answers for
// a model that is gone, or for a refresh that an account change abandoned, are dropped.
class CitiesControllerModel : public LocationListModel,
                              public std::enable_shared_from_this<CitiesControllerModel> {
  public:
    struct Services {
        std::shared_ptr<EngineDataFetcher> engineDataFetcher;
        std::shared_ptr<EngineFacade> engine;
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<ConnectionAlerts> alerts;        // none: refusals are only logged
        platform::NotificationCenter* center = nullptr;  // none: the default center
    };

    static std::shared_ptr<CitiesControllerModel> create(Services services);
    ~CitiesControllerModel() override;
    CitiesControllerModel(const CitiesControllerModel&) = delete;
    CitiesControllerModel& operator=(const CitiesControllerModel&) = delete;

    // Bound, besides the shared ones. The screen that opens a country sets content,
    // contentWithCities and countryName; countriesContent is never set here.
    platform::Observable<std::optional<std::string>> countryName;

    void setCitiesDelegate(std::weak_ptr<CitiesModelDelegate> delegate) {
        citiesDelegate_ = delegate;
    }

    // Measures the shown cities and shows them with their pings. Nothing happens while ping
    // display is off, while a refresh runs, or without content.
    void refreshCities();
    // "app_cities_viewed" with the country's name; nothing without one.
    void trackCitiesViewed();

    // Search text and filters onto contentWithCities, into content.
    void filterContent();

    // The chosen city; `searching` is true when the search field holds text. Refusals raise
    // their alert on the main queue.
    void connect(const Server& server, bool searching);

    // The ping set while ping display is on, else the name set.
    void updateSortDescriptors();

    // Registers the notification handlers, once; they end with the model.
    void addObservers();
    // Handler bodies (and updateFavorite()).
    void resetFavorites();
    void resetForAccountChange();

  private:
    explicit CitiesControllerModel(Services services);

    void citiesMeasured(std::uint64_t generation,
                        const std::optional<std::vector<sdk::City>>& measured,
                        const std::vector<ServerPtr>& shown);

    Services services_;
    std::weak_ptr<CitiesModelDelegate> citiesDelegate_;

    // The number of the latest refresh; answers of older ones are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace qox::catalogue
