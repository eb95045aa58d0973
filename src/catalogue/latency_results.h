#pragma once

#include "catalogue/favorites_store.h"
#include "catalogue/server.h"
#include "core/event_tracker.h"
#include "sdk/inventory_records.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::catalogue {

// Copies the SDK's latency measurements into the shown location records and every stored copy
// of the same location (favourites, recents, recommended location, last connection).
//
// The handlers run on the SDK's callback thread; all their store writes happen under the
// favourites store's list lock, and the completion runs after it is released.
class LatencyResults {
  public:
    using Completion = std::function<void(std::vector<ServerPtr>)>;
    // The SDK connection manager's status: 3 connected, 2 connecting.
    using ConnectionStatus = std::function<int()>;

    LatencyResults(std::shared_ptr<FavoritesStore> store,
                   std::shared_ptr<core::EventTracker> eventTracker,
                   ConnectionStatus connectionStatus);

    // The result holds the measured records in the order the SDK delivered them, then the shown
    // records it did not return, in shown order, with their last latency: a partial
    // measurement never makes locations vanish from the lists or the stored "countries". With
    // no list delivered the shown list comes back as it was. The completion runs exactly once.
    void applyOptimizedCountries(const std::optional<std::vector<sdk::Country>>& measured,
                                 const std::vector<ServerPtr>& shown,
                                 std::optional<Server> recommended, Completion completion);
    void applyOptimizedCities(const std::optional<std::vector<sdk::City>>& measured,
                              const std::vector<ServerPtr>& shown,
                              std::optional<Server> recommended, Completion completion);

    // "app_fail_ping" with the location, its data centres whose ping failed, and the
    // connection state.
    void trackFailedPing(const Server& server);
    static std::string connectionStateText(int status);
    static std::vector<DataCenter> dataCenters(const std::vector<sdk::DataCenter>& centers);

  private:
    struct Measurement {
        std::string key;  // country code or decimal city id
        std::int64_t latency = 0;
        std::optional<std::vector<sdk::DataCenter>> dataCenters;
    };
    std::vector<ServerPtr> apply(const std::vector<Measurement>& measured,
                                 const std::vector<ServerPtr>& shown,
                                 std::optional<Server>& recommended);

    std::shared_ptr<FavoritesStore> store_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    ConnectionStatus connectionStatus_;
};

}  // namespace qox::catalogue
