#pragma once

#include "catalogue/favorites_store.h"
#include "catalogue/server.h"
#include "core/event_tracker.h"
#include "platform/serial_queue.h"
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
// The handlers run on the thread that owns the shown records (the window's). They change the
// records there and hand every stored copy's change to the worker, so a long favourites list is
// encoded and written off that thread; without a worker the writes happen before the completion.
// All store writes happen under the favourites store's list lock, in the order measured, on
// the records as stored when they run: `recommended`, the recommended location as the pass
// began, gets its latency only while it is still the stored one.
class LatencyResults {
  public:
    using Completion = std::function<void(std::vector<ServerPtr>)>;
    // The SDK connection manager's status: 3 connected, 2 connecting.
    using ConnectionStatus = std::function<int()>;

    LatencyResults(std::shared_ptr<FavoritesStore> store,
                   std::shared_ptr<core::EventTracker> eventTracker,
                   ConnectionStatus connectionStatus,
                   std::shared_ptr<platform::SerialQueue> worker = nullptr);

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

    struct Measurement {
        std::string key;  // country code or decimal city id
        std::int64_t latency = 0;
        std::optional<std::vector<sdk::DataCenter>> dataCenters;  // kept for a failed one only
    };
    // A pass's measurements found among the shown records, in measured order: what the
    // apply steps above do on the window's thread, made on any thread beforehand so that
    // thread only writes the values. It reads the shown records' ids alone, which never change.
    struct Matched {
        bool delivered = false;  // the SDK gave a list (else the shown list comes back as it was)
        bool countries = false;
        std::vector<Measurement> measurements;
        struct Found {
            std::size_t shownAt = 0;
            std::size_t measurement = 0;
            bool favorite = false;  // among the stored favourites
        };
        std::vector<Found> found;
    };
    Matched matchCountries(const std::optional<std::vector<sdk::Country>>& measured,
                           const std::vector<ServerPtr>& shown) const;
    Matched matchCities(const std::optional<std::vector<sdk::City>>& measured,
                        const std::vector<ServerPtr>& shown) const;
    // The apply step of a pass matched earlier over the same `shown`; the completion runs
    // exactly once, as above.
    void applyMatched(const Matched& matched, const std::vector<ServerPtr>& shown,
                      std::optional<Server> recommended, Completion completion);

    // "app_fail_ping" with the location, its data centres whose ping failed, and the
    // connection state.
    void trackFailedPing(const Server& server);
    static std::string connectionStateText(int status);
    static std::vector<DataCenter> dataCenters(const std::vector<sdk::DataCenter>& centers);

  private:
    // What a pass changes in the stores: each measured location's latency in measured order,
    // the last connection's, and for countries the list to store.
    struct StoredChanges {
        std::vector<std::pair<std::string, std::int64_t>> latencies;
        std::optional<std::pair<std::string, std::int64_t>> lastConnection;
        std::optional<std::vector<Server>> countries;
    };
    Matched match(std::vector<Measurement> measured, const std::vector<ServerPtr>& shown,
                  bool countries) const;
    // Onto the shown records; the measured first, in order, then the rest.
    std::vector<ServerPtr> apply(const Matched& matched, const std::vector<ServerPtr>& shown,
                                 StoredChanges& changes);
    // Writes the changes on the worker, or at once without one.
    void store(StoredChanges changes, std::optional<Server> recommended);
    static void write(FavoritesStore& store, const StoredChanges& changes,
                      std::optional<Server> recommended);

    std::shared_ptr<FavoritesStore> store_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    ConnectionStatus connectionStatus_;
    std::shared_ptr<platform::SerialQueue> worker_;
};

}  // namespace qox::catalogue
