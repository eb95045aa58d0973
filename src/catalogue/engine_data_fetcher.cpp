#include "catalogue/engine_data_fetcher.h"

#include <iostream>

namespace qox::catalogue {

void to_json(nlohmann::json& json, const CachedCountry& record) {
    json = sdk::toJson(record.country);
}

void from_json(const nlohmann::json& json, CachedCountry& record) {
    auto country = sdk::countryFromJson(json);
    if (!country) {
        throw nlohmann::json::other_error::create(501, country.error().localizedDescription, &json);
    }
    record.country = std::move(country).value();
}

EngineDataFetcher::EngineDataFetcher(std::shared_ptr<FavoritesStore> store,
                                     std::shared_ptr<core::EventTracker> eventTracker,
                                     std::shared_ptr<InventorySource> inventory,
                                     std::shared_ptr<const platform::Bundle> bundle,
                                     std::shared_ptr<const platform::Clock> clock)
    : store_(std::move(store)),
      eventTracker_(std::move(eventTracker)),
      inventory_(std::move(inventory)),
      bundle_(std::move(bundle)),
      clock_(std::move(clock)),
      latency_(store_, eventTracker_,
               [inventory = inventory_] { return inventory ? inventory->status() : 0; }) {}

void EngineDataFetcher::fetchCountries(CountriesCompletion completion) {
    if (eventTracker_) {
        eventTracker_->analyticsClient().startTiming(kLocationLoadTime);
    }
    auto shared = std::make_shared<CountriesCompletion>(std::move(completion));
    inventory_->countries(
        [shared](const std::optional<std::vector<sdk::Country>>& countries) {
            if (*shared) (*shared)(countries.value_or(std::vector<sdk::Country>{}));
        },
        [shared](const Error& error) {
            if (*shared) (*shared)(error);
        });
}

bool EngineDataFetcher::acceptBuild() {
    std::lock_guard lock(buildMutex_);
    const auto now = clock_->monotonicNow();
    if (lastBuild_ && now - *lastBuild_ < kBuildDebounce) {
        return false;
    }
    lastBuild_ = now;
    return true;
}

void EngineDataFetcher::buildLocationLists(const std::vector<sdk::Country>& countries,
                                           BuildCompletion completion) {
    if (!acceptBuild()) {
        return;
    }
    std::vector<ServerPtr> built;
    {
        std::lock_guard lock(*store_->listLock());
        const auto local = loadLocalCountries().value_or(LocalCountries{});
        const auto favorites = store_->preferences().favorites<Server>();
        auto recommended = store_->appPreferences().recommendedServer<Server>();
        LocationListBuilder builder(store_->appPreferences(), store_->center());
        built = builder.buildServers(countries, favorites, recommended, local);
        std::vector<Server> stored;
        stored.reserve(built.size());
        for (const auto& server : built) stored.push_back(*server);
        store_->preferences().setCountries(stored);
    }
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appLocationLoadTime,
                             nlohmann::json{{"type", "Country"}});
    }
    if (completion) completion(std::move(built));
}

std::optional<LocalCountries> EngineDataFetcher::loadLocalCountries() {
    if (!bundle_) return std::nullopt;
    auto loaded = CountriesFile::load(*bundle_);
    if (!loaded) return std::nullopt;
    if (!loaded->ok()) {
        std::cerr << "error " << loaded->error().localizedDescription << '\n';
        return std::nullopt;
    }
    store_->applyLocalFlagsToFavorites(loaded->value());
    store_->applyLocalFlagsToRecents(loaded->value());
    return loaded->value();
}

void EngineDataFetcher::cacheCountries(const std::vector<sdk::Country>& countries) {
    std::vector<CachedCountry> cached;
    cached.reserve(countries.size());
    for (const auto& country : countries) cached.push_back({country});
    store_->appPreferences().setCountries(std::optional(cached));
}

std::vector<sdk::Country> EngineDataFetcher::cachedCountries() const {
    std::vector<sdk::Country> out;
    for (auto& cached : store_->appPreferences().countries<CachedCountry>().value_or(
             std::vector<CachedCountry>{})) {
        out.push_back(std::move(cached.country));
    }
    return out;
}

}  // namespace qox::catalogue
