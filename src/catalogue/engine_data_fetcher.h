#pragma once

#include "catalogue/countries_file.h"
#include "catalogue/favorites_store.h"
#include "catalogue/latency_results.h"
#include "catalogue/location_list_builder.h"
#include "catalogue/server.h"
#include "core/app_preferences.h"
#include "core/last_connection.h"
#include "platform/bundle.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/serial_queue.h"
#include "sdk/connection_records.h"
#include "sdk/inventory_records.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qox::catalogue {

// The SDK connection manager's inventory calls the catalogue makes. Answers may arrive on any
// thread; exactly one of the two callbacks runs.
class InventorySource {
  public:
    using CountriesSuccess = std::function<void(const std::optional<std::vector<sdk::Country>>&)>;
    using Failure = std::function<void(const Error&)>;
    // The measured records (latency in ms, 0 when the ping failed), or none with the error.
    using CountriesMeasured = std::function<void(const std::optional<std::vector<sdk::Country>>&,
                                                 const std::optional<Error>&)>;
    using CitiesMeasured = std::function<void(const std::optional<std::vector<sdk::City>>&,
                                              const std::optional<Error>&)>;

    virtual ~InventorySource() = default;
    virtual void countries(CountriesSuccess success, Failure failure) = 0;
    // Ping every record; the completion runs exactly once.
    virtual void optimizedCountries(std::vector<sdk::Country> countries,
                                    CountriesMeasured completion) = 0;
    virtual void optimizedCities(std::vector<sdk::City> cities, CitiesMeasured completion) = 0;
    // 3 while connected, 2 while connecting.
    virtual int status() const = 0;
};

using LastConnection = core::AppPreferences::LastConnection<Server>;

// The connection engine's facade as the connect entries use it.
class EngineConnector {
  public:
    using Completion = std::function<void(const std::optional<Error>&)>;

    virtual ~EngineConnector() = default;
    // Completes properties made with no protocol: protocol, fallbacks, switching, filters.
    virtual sdk::ConnectionProperties applyConnectionPreferences(
        sdk::ConnectionProperties properties, const LastConnection& lastConnection) = 0;
    // The engine's connect routine; refusals arrive as an error.
    virtual void connect(sdk::ConnectionProperties properties, core::ConnectVia via,
                         const LastConnection& lastConnection, bool refuseIfConnected,
                         Completion completion) = 0;
};

// An SDK country record as cached under "AppPreference.countries", in the SDK's own coding.
struct CachedCountry {
    sdk::Country country;
};
void to_json(nlohmann::json& json, const CachedCountry& record);
void from_json(const nlohmann::json& json, CachedCountry& record);

// The catalogue service: builds the location lists from the SDK's inventory and the countries
// file, and owns favourites, recents and latency results through its parts. It keeps no list
// in memory; every build starts from the SDK's list and the stores.
//
// Owned through a shared_ptr: SDK answers hold it weakly and are dropped once it is gone.
class EngineDataFetcher : public std::enable_shared_from_this<EngineDataFetcher> {
  public:
    // The location record and its kinds, under the names the rest of the app uses.
    using Server = catalogue::Server;
    using ServerType = catalogue::ServerType;

    static constexpr std::chrono::milliseconds kBuildDebounce{1000};
    static constexpr std::string_view kErrorDomain = "Catalogue";
    enum ErrorCode : long { kLocationNotInInventory = 1, kNoInventorySource = 2 };
    static constexpr const char* kLocationLoadTime = "app_location_load_time";

    using CountriesCompletion = std::function<void(Result<std::vector<sdk::Country>>)>;
    using BuildCompletion = std::function<void(Result<std::vector<ServerPtr>>)>;

    // `worker` is where loadCachedCountries() reads and builds; none: on the caller's thread.
    EngineDataFetcher(std::shared_ptr<FavoritesStore> store,
                      std::shared_ptr<core::EventTracker> eventTracker,
                      std::shared_ptr<InventorySource> inventory,
                      std::shared_ptr<const platform::Bundle> bundle,
                      std::shared_ptr<const platform::Clock> clock,
                      std::shared_ptr<platform::SerialQueue> worker = nullptr);

    FavoritesStore& favorites() const { return *store_; }
    LatencyResults& latencyResults() { return latency_; }
    // None when the catalogue was made without analytics.
    core::EventTracker* eventTracker() const { return eventTracker_.get(); }
    InventorySource* inventory() const { return inventory_.get(); }

    // Asks the SDK for its country list. The completion runs exactly once: with the list (empty
    // when the SDK gave none) or with the SDK's error.
    void fetchCountries(CountriesCompletion completion);

    // Builds from `countries` unless another build was accepted less than a second ago, in
    // which case the list is dropped and the completion does not run. An accepted build applies
    // the countries file, stores the built list as the account's "countries" and completes
    // with it.
    void buildLocationLists(const std::vector<sdk::Country>& countries, BuildCompletion completion);

    // The countries file, with its flags copied onto the stored favourites and recents; nothing
    // when the resource is missing or unusable (the error goes to standard error).
    std::optional<LocalCountries> loadLocalCountries();

    // Builds at once from `cached` and again from the SDK's fresh list (which replaces the
    // cache), both filtered to the account's selected protocol; the completion runs once per
    // build, so up to twice. The fresh list is only cached, not built, when it arrives less than
    // a second after this load built a non-empty cached list; an empty cache is not built at
    // all, so a first start waits for the fresh list instead of showing nothing. Other loads and
    // builds never drop this one's lists. `finished` runs exactly once, after the last build:
    // with the SDK's error when the fresh list could not be fetched.
    using LoadFinished = std::function<void(const std::optional<Error>&)>;
    void loadCountries(const std::vector<sdk::Country>& cached, BuildCompletion completion,
                       LoadFinished finished = {});

    // loadCountries() from the cached inventory, read and built on the worker: the window's
    // thread never decodes the inventory nor builds and stores its lists. Dropped when the
    // catalogue is gone before the worker gets to it.
    void loadCachedCountries(BuildCompletion completion, LoadFinished finished = {});

    // Runs `write`, a change of the stored favourites, recents, recommended location or
    // country list made outside the catalogue, under the list lock and in order with the
    // builds and the ping passes' writes: on the worker, or at once without one. It reads what
    // it changes when it runs, so nothing it read earlier undoes a newer write.
    void writeInOrder(std::function<void()> write);

    // Runs `work` on the worker, after what is queued there, or at once without one: work kept
    // off the window's thread that touches no store.
    void offMain(std::function<void()> work);

    // Stores when the locations were last measured, on the worker (a write of the whole
    // defaults file), then runs `stored` there; without a worker both happen at once.
    void storePingedAt(platform::UserDefaults::Date date, std::function<void()> stored);

    // The countries offering a protocol of that name, each once, in order.
    static std::vector<sdk::Country> filterCountries(const std::vector<sdk::Country>& countries,
                                                     const std::string& protocolName);
    static std::vector<sdk::Country> sdkCountryRecords(const std::vector<ServerPtr>& servers);
    // Records whose id is not a decimal integer are left out.
    static std::vector<sdk::City> sdkCityRecords(const std::vector<ServerPtr>& servers);

    // Dial the country or city through the engine. The country comes from the cached inventory;
    // with an empty cache the inventory is loaded first. A country that is not in the inventory
    // fails with kLocationNotInInventory: another country is never dialled in its place. The
    // completion runs exactly once.
    void connectCountry(const Server& server, std::shared_ptr<EngineConnector> engine,
                        LastConnection lastConnection, bool refuseIfConnected,
                        EngineConnector::Completion completion);
    // The first cached city with the location's id (countries in order), else a city record
    // made from the location (id 0 when its id is not a decimal integer).
    void connectCity(const Server& server, std::shared_ptr<EngineConnector> engine,
                     LastConnection lastConnection, bool refuseIfConnected,
                     EngineConnector::Completion completion);
    // The SDK country of a dedicated-IP location (loading the inventory when nothing is
    // cached); completes exactly once, with kLocationNotInInventory when there is none.
    void saveDedicatedServer(const Server& server,
                             std::function<void(Result<sdk::Country>)> completion);

    void cacheCountries(const std::vector<sdk::Country>& countries);
    std::vector<sdk::Country> cachedCountries() const;

    // Stored records of earlier quick connects named their country by a city id: named again
    // from the recommended location or the cached inventory (QuickConnectCodeRepair).
    void repairQuickConnectCodes();

  private:
    bool acceptBuild();
    // The build itself, without the debounce.
    void build(const std::vector<sdk::Country>& countries, const BuildCompletion& completion);
    std::string selectedProtocolName() const;
    // The cached inventory, or the freshly fetched one (then cached) when the cache is empty.
    void withInventory(std::function<void(Result<std::vector<sdk::Country>>)> next);

    std::shared_ptr<FavoritesStore> store_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    std::shared_ptr<InventorySource> inventory_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<const platform::Clock> clock_;
    // Before the latency results, which write on it.
    std::shared_ptr<platform::SerialQueue> worker_;
    LatencyResults latency_;
    std::mutex buildMutex_;
    std::optional<platform::Clock::MonotonicTime> lastBuild_;
};

}  // namespace qox::catalogue
