#pragma once

#include "catalogue/list_model_services.h"
#include "catalogue/location_search_filter.h"
#include "catalogue/server.h"
#include "catalogue/server_sort.h"
#include "platform/notification_center.h"
#include "platform/observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qox::catalogue {

// What the country and city list models share: the bound properties the list screens bind
// to, the list filters, the row delegate, and the favourite mark that follows
// "FavoritesUpdated". Main thread only.
class LocationListModel {
  public:
    static constexpr const char* kEnablePingChangedNotification = "EnablePingChangedNotification";
    static constexpr const char* kPreferencesRefreshedNotification = "PreferencesRefreshed";
    static constexpr const char* kAccountChangedNotification = "VPNAccountDidChangeNotification";
    static constexpr const char* kPingTime = "app_ping_time";

    virtual ~LocationListModel() = default;
    LocationListModel(const LocationListModel&) = delete;
    LocationListModel& operator=(const LocationListModel&) = delete;

    // Bound properties.
    platform::Observable<bool> fetching{false};
    platform::Observable<bool> searching{false};
    platform::Observable<std::string> searchingValue;
    platform::Observable<std::optional<std::vector<ServerPtr>>> content;
    platform::Observable<std::optional<std::vector<ServerPtr>>> contentWithCities;
    platform::Observable<std::optional<std::vector<ServerPtr>>> countriesContent;
    platform::Observable<SortDescriptors> sortDescriptors;
    platform::Observable<bool> enablePing{false};

    // Held weakly: a screen that goes away is simply no longer told.
    void setDelegate(std::weak_ptr<ContentUpdateDelegate> delegate) { delegate_ = delegate; }
    // The filter screens switch entries here, then call filterContent().
    FilterValues& filterValue() { return filterValue_; }
    std::string filterFormat() const { return LocationSearchFilter::filterFormat(filterValue_); }

    // Marks the shown server named by a "FavoritesUpdated" notification and redraws its row;
    // servers that are not shown, and objects of another form, change nothing.
    void updateFavorite(const platform::Notification& notification);

  protected:
    explicit LocationListModel(platform::NotificationCenter* center) : center_(center) {}

    platform::NotificationCenter& center() const;
    void withDelegate(const std::function<void(ContentUpdateDelegate&)>& call) const;
    // Shows a search outcome: the reduced text goes back to the field, the matches to content.
    void showFiltered(LocationSearchFilter::Outcome outcome);
    // The P2P filter off again, whatever the filter screens set.
    void resetP2PFilter();

    // Observes `name` on the main queue for as long as this model lives.
    template <typename Model>
    void observe(std::weak_ptr<Model> weak, const char* name,
                 std::function<void(Model&, const platform::Notification&)> handler) {
        observers_.push_back(center().addScopedObserver(
            name, nullptr, platform::NotificationCenter::Delivery::MainQueue,
            [weak = std::move(weak),
             handler = std::move(handler)](const platform::Notification& notification) {
                if (auto self = weak.lock()) handler(*self, notification);
            }));
    }
    bool observing() const { return !observers_.empty(); }

  private:
    platform::NotificationCenter* center_;
    std::weak_ptr<ContentUpdateDelegate> delegate_;
    FilterValues filterValue_ = LocationSearchFilter::defaultFilters();
    std::vector<platform::NotificationCenter::ScopedObserver> observers_;
};

}  // namespace qox::catalogue
