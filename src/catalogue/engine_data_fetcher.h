#pragma once

#include "catalogue/countries_file.h"
#include "catalogue/favorites_store.h"
#include "catalogue/latency_results.h"
#include "catalogue/location_list_builder.h"
#include "catalogue/server.h"
#include "platform/bundle.h"
#include "platform/clock.h"
#include "platform/error.h"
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

    virtual ~InventorySource() = default;
    virtual void countries(CountriesSuccess success, Failure failure) = 0;
    // 3 while connected, 2 while connecting.
    virtual int status() const = 0;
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
class EngineDataFetcher {
  public:
    static constexpr std::chrono::milliseconds kBuildDebounce{1000};
    static constexpr const char* kLocationLoadTime = "app_location_load_time";

    using CountriesCompletion = std::function<void(Result<std::vector<sdk::Country>>)>;
    using BuildCompletion = std::function<void(Result<std::vector<ServerPtr>>)>;

    EngineDataFetcher(std::shared_ptr<FavoritesStore> store,
                      std::shared_ptr<core::EventTracker> eventTracker,
                      std::shared_ptr<InventorySource> inventory,
                      std::shared_ptr<const platform::Bundle> bundle,
                      std::shared_ptr<const platform::Clock> clock);

    FavoritesStore& favorites() const { return *store_; }
    LatencyResults& latencyResults() { return latency_; }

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

    void cacheCountries(const std::vector<sdk::Country>& countries);
    std::vector<sdk::Country> cachedCountries() const;

  private:
    bool acceptBuild();

    std::shared_ptr<FavoritesStore> store_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    std::shared_ptr<InventorySource> inventory_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<const platform::Clock> clock_;
    LatencyResults latency_;
    std::mutex buildMutex_;
    std::optional<platform::Clock::MonotonicTime> lastBuild_;
};

}  // namespace qox::catalogue
