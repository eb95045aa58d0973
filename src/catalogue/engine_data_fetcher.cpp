/*
 * Fetches the country inventory from the SDK, caches it, builds the stored server list from it,
 * and finds the SDK record behind a chosen server when connecting. On the main path
 * loadCachedCountries reads the cache, and loadCountries starts a fetch, builds from the cache
 * meanwhile and caches the fresh answer, which may be built in turn. build changes the stored list
 * under the store's list lock, which writeInOrder takes too. Queued work runs on the worker, or on
 * the caller's thread when there is none. Loading holds the object weakly, so a shared_ptr must
 * own it.
 */
#include "catalogue/engine_data_fetcher.h"

#include "catalogue/quick_connect_code_repair.h"

#include "platform/log.h"

#include <algorithm>
#include <string_view>

namespace qox::catalogue {

void to_json(nlohmann::json& json, const CachedCountry& record) {
    json = sdk::toJson(record.country);
}

// The JSON library's conversion hook has no return value, so a record that cannot be decoded is
// reported by throwing; the target is assigned only after decoding succeeded.
void from_json(const nlohmann::json& json, CachedCountry& record) {
    auto country = sdk::countryFromJson(json);
    if (!country) {
        throw nlohmann::json::other_error::create(501, country.error().localizedDescription, &json);
    }
    record.country = std::move(country).value();
}

// The parameters are moved from, so latency_ is built from the members instead. Members are
// initialised in declaration order, whatever the order here, so latency_ has to be declared after
// the ones it reads. Its status callback owns a share of the inventory and answers 0 when there is
// none.
EngineDataFetcher::EngineDataFetcher(std::shared_ptr<FavoritesStore> store,
                                     std::shared_ptr<core::EventTracker> eventTracker,
                                     std::shared_ptr<InventorySource> inventory,
                                     std::shared_ptr<const platform::Bundle> bundle,
                                     std::shared_ptr<const platform::Clock> clock,
                                     std::shared_ptr<platform::SerialQueue> worker)
    : store_(std::move(store)),
      eventTracker_(std::move(eventTracker)),
      inventory_(std::move(inventory)),
      bundle_(std::move(bundle)),
      clock_(std::move(clock)),
      worker_(std::move(worker)),
      latency_(
          store_, eventTracker_,
          [inventory = inventory_] { return inventory ? inventory->status() : 0; }, worker_) {}

// Completes with the SDK's list or an error, on whatever thread the inventory answers; without an
// inventory it completes with the error before returning. Nothing is cached here, that is left to
// the callers.
void EngineDataFetcher::fetchCountries(CountriesCompletion completion) {
    if (eventTracker_) {
        eventTracker_->analyticsClient().startTiming(kLocationLoadTime);
    }
    auto failed = [](const Error& error) {
        platform::Log::line("Failed to fetch countries from the SDK: " +
                            error.localizedDescription);
    };
    if (!inventory_) {
        const Error missing{std::string(kErrorDomain),
                            kNoInventorySource,
                            "No VPN service inventory is available.",
                            {}};
        failed(missing);
        if (completion) completion(missing);
        return;
    }
    // Both callbacks need the completion and only one can own a moved function, so they share it.
    auto shared = std::make_shared<CountriesCompletion>(std::move(completion));
    inventory_->countries(
        [shared](const std::optional<std::vector<sdk::Country>>& countries) {
            platform::Log::line("Fetched countries successfully");
            // A success that carries no list counts as an empty inventory, not as an error.
            if (*shared) (*shared)(countries.value_or(std::vector<sdk::Country>{}));
        },
        [shared, failed](const Error& error) {
            failed(error);
            if (*shared) (*shared)(error);
        });
}

// Check and update happen under one lock, so of two simultaneous callers only one gets through. A
// refusal leaves lastBuild_ alone, so steady calls cannot postpone builds for ever: with a window
// of W, calls at 0, 0.6W and 1.1W are accepted, refused and accepted.
bool EngineDataFetcher::acceptBuild() {
    std::lock_guard lock(buildMutex_);
    const auto now = clock_->monotonicNow();
    if (lastBuild_ && now - *lastBuild_ < kBuildDebounce) {
        return false;
    }
    lastBuild_ = now;
    return true;
}

// A call refused by the debounce is dropped entirely and its completion never runs, so callers
// must not wait on it.
void EngineDataFetcher::buildLocationLists(const std::vector<sdk::Country>& countries,
                                           BuildCompletion completion) {
    if (!acceptBuild()) {
        return;
    }
    build(countries, completion);
}

// Applies no debounce of its own: buildLocationLists checks acceptBuild first, while loadCountries
// calls this directly and does its own timing.
void EngineDataFetcher::build(const std::vector<sdk::Country>& countries,
                              const BuildCompletion& completion) {
    std::vector<ServerPtr> built;
    {
        std::lock_guard lock(*store_->listLock());
        // The flag passes, the recommended location and the list reach the disk in one write.
        (void)store_->preferences().defaults()->performBatch([&] {
            // This also writes the local flags into the stored favourites and recents, so it has
            // to come before the favourites are read below. Without a usable file the build goes
            // on with empty local data.
            const auto local = loadLocalCountries().value_or(LocalCountries{});
            QuickConnectCodeRepair(*store_).repair([&countries] { return countries; });
            const auto favorites = store_->preferences().sharedFavorites<Server>();
            auto recommended = store_->appPreferences().recommendedServer<Server>();
            LocationListBuilder builder(store_->appPreferences(), store_->center());
            built = builder.buildServers(countries, *favorites, recommended, local);
            std::vector<Server> stored;
            stored.reserve(built.size());
            // The store gets copies by value, while the completion receives the shared records
            // themselves.
            for (const auto& server : built) stored.push_back(*server);
            store_->preferences().setCountries(stored);
        });
    }
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appLocationLoadTime,
                             nlohmann::json{{"type", "Country"}});
    }
    // Runs after the list lock is released, so a completion may take that lock itself or take its
    // time without holding up other writers.
    if (completion) completion(std::move(built));
}

// More than a read: a successful load also updates the stored favourites and recents. A missing
// bundle or file gives none silently; a file that fails to load is logged first.
std::optional<LocalCountries> EngineDataFetcher::loadLocalCountries() {
    if (!bundle_) return std::nullopt;
    auto loaded = CountriesFile::load(*bundle_);
    if (!loaded) return std::nullopt;
    if (!loaded->ok()) {
        platform::Log::line("error " + loaded->error().localizedDescription);
        return std::nullopt;
    }
    store_->applyLocalFlagsToFavorites(loaded->value());
    store_->applyLocalFlagsToRecents(loaded->value());
    return loaded->value();
}

// loadCountries passes the whole answer, before the protocol filter, so a later load under another
// protocol can filter the same cache again.
void EngineDataFetcher::cacheCountries(const std::vector<sdk::Country>& countries) {
    std::vector<CachedCountry> cached;
    cached.reserve(countries.size());
    for (const auto& country : countries) cached.push_back({country});
    store_->appPreferences().setCountries(std::optional(cached));
}

void EngineDataFetcher::repairQuickConnectCodes() {
    QuickConnectCodeRepair(*store_).repair([this] { return cachedCountries(); });
}

std::vector<sdk::Country> EngineDataFetcher::cachedCountries() const {
    std::vector<sdk::Country> out;
    // value_or returns a vector of its own, so moving the records out of it does not disturb the
    // stored ones. No cache gives an empty list.
    for (auto& cached : store_->appPreferences().countries<CachedCountry>().value_or(
             std::vector<CachedCountry>{})) {
        out.push_back(std::move(cached.country));
    }
    return out;
}

}  // namespace qox::catalogue

namespace qox::catalogue {

namespace {

Error notInInventory(const Server& server) {
    return Error{std::string(EngineDataFetcher::kErrorDomain),
                 EngineDataFetcher::kLocationNotInInventory,
                 "The location \"" + server.name + "\" (" + server.id +
                     ") is not offered by the VPN service.",
                 {}};
}

std::optional<std::vector<sdk::DataCenter>> sdkDataCenters(
    const std::optional<std::vector<DataCenter>>& centers) {
    // An absent list stays absent and an empty one stays empty, so the SDK record keeps that
    // difference.
    if (!centers) return std::nullopt;
    std::vector<sdk::DataCenter> out;
    for (const auto& center : *centers) {
        sdk::DataCenter record;
        record.id = static_cast<long>(center.id);
        record.ip = center.ip;
        record.latency = static_cast<long>(center.latency);
        record.hostName = center.hostname;
        out.push_back(std::move(record));
    }
    return out;
}

// An optional sign, then digits only, within range.
std::optional<long> decimalId(const std::string& text) {
    // The characters are checked first because std::stol alone would skip leading spaces and stop
    // quietly at trailing text. So "12" and "+12" give 12, while " 12", "12a" and "-" give none.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used, 10);
        return used == text.size() ? std::optional(value) : std::nullopt;
    } catch (const std::exception&) {
        // Digits too many for a long make std::stol throw, which ends here as none.
        return std::nullopt;
    }
}

}  // namespace

std::string EngineDataFetcher::selectedProtocolName() const {
    const auto text = core::PreservedPreferences::sdkName(store_->preferences().selectedProtocol());
    return sdk::ProtocolRecord(text).sdkName().value_or("");
}

// Keeps the countries that list a protocol of exactly this name, in their original order. A
// country without a protocol list is dropped.
std::vector<sdk::Country> EngineDataFetcher::filterCountries(
    const std::vector<sdk::Country>& countries, const std::string& protocolName) {
    std::vector<sdk::Country> kept;
    for (const auto& country : countries) {
        if (!country.protocols) continue;
        const bool offers = std::any_of(country.protocols->begin(), country.protocols->end(),
                                        [&protocolName](const sdk::ProtocolRecord& record) {
                                            return record.name && *record.name == protocolName;
                                        });
        if (offers) kept.push_back(country);
    }
    return kept;
}

std::vector<sdk::Country> EngineDataFetcher::sdkCountryRecords(
    const std::vector<ServerPtr>& servers) {
    std::vector<sdk::Country> out;
    for (const auto& server : servers) {
        if (!server) continue;
        sdk::Country country;
        country.code = server->id;
        country.name = server->name;
        country.isVirtual = server->isVirtual;
        country.dataCenters = sdkDataCenters(server->dataCenters);
        out.push_back(std::move(country));
    }
    return out;
}

// Null servers and ids that are not decimal are skipped, so the result can be shorter than the
// input and must not be matched to it by index. Ids "7", "x" and "9" give two records, 7 and 9.
std::vector<sdk::City> EngineDataFetcher::sdkCityRecords(const std::vector<ServerPtr>& servers) {
    std::vector<sdk::City> out;
    for (const auto& server : servers) {
        if (!server) continue;
        auto id = decimalId(server->id);
        if (!id) continue;
        sdk::City city;
        city.id = *id;
        city.name = server->name;
        city.countryCode = server->code;
        city.dataCenters = sdkDataCenters(server->dataCenters);
        out.push_back(std::move(city));
    }
    return out;
}

// `completion` hears each build, so it can run twice, once for the cache and once for the fresh
// list. `finished` reports the end of the fetch, with the error if it failed. Neither is called by
// an answer that comes after the fetcher is gone.
void EngineDataFetcher::loadCountries(const std::vector<sdk::Country>& cached,
                                      BuildCompletion completion, LoadFinished finished) {
    // Shared by the two stages, which may run on different threads.
    struct LoadState {
        std::mutex mutex;
        bool freshArrived = false;
        std::optional<platform::Clock::MonotonicTime> cachedBuiltAt;
    };
    auto state = std::make_shared<LoadState>();
    // Read once, so both stages filter by the same protocol even if the selection changes during
    // the fetch.
    const std::string protocolName = selectedProtocolName();
    std::weak_ptr<EngineDataFetcher> weak = weak_from_this();
    fetchCountries([weak, state, protocolName, completion,
                    finished](Result<std::vector<sdk::Country>> fetched) {
        auto self = weak.lock();
        if (!self) return;
        if (!fetched.ok()) {
            if (finished) finished(fetched.error());  // the cached build stands
            return;
        }
        // Cached even when the build below is skipped, so the next load starts from this answer.
        self->cacheCountries(fetched.value());
        bool build = true;
        {
            std::lock_guard lock(state->mutex);
            state->freshArrived = true;
            // Builds when no cached build was started or its window has passed. With a window of W
            // and a cached build started at 10, an answer at 10 + 0.4W is only cached, and one at
            // 10 + 1.5W is built.
            build = !state->cachedBuiltAt ||
                    self->clock_->monotonicNow() - *state->cachedBuiltAt >= kBuildDebounce;
        }
        if (build) {
            self->build(filterCountries(fetched.value(), protocolName), completion);
        }
        if (finished) finished(std::nullopt);
    });

    auto kept = filterCountries(cached, protocolName);
    {
        std::lock_guard lock(state->mutex);
        // An SDK that answered at once was built already; the older cache must not replace it.
        if (state->freshArrived || kept.empty()) return;
        // Set under the lock and before the build starts, so an answer arriving during that build
        // already sees it. The lock is released first, so the answer need not wait for the build.
        state->cachedBuiltAt = clock_->monotonicNow();
    }
    build(kept, completion);
}

// Reading the cache is part of the queued job, so with a worker the decoding stays off the
// caller's thread.
void EngineDataFetcher::loadCachedCountries(BuildCompletion completion, LoadFinished finished) {
    auto load = [weak = weak_from_this(), completion = std::move(completion),
                 finished = std::move(finished)] {
        if (auto self = weak.lock())
            self->loadCountries(self->cachedCountries(), completion, finished);
    };
    if (worker_) {
        worker_->async(std::move(load));
    } else {
        load();
    }
}

// The serial worker keeps writes in the order they were asked for, and the list lock keeps them
// from interleaving with a build on another thread. The job owns the store, not the fetcher, so a
// queued write still happens after the fetcher is gone. `write` runs with the lock held.
void EngineDataFetcher::writeInOrder(std::function<void()> write) {
    auto locked = [store = store_, write = std::move(write)] {
        std::lock_guard lock(*store->listLock());
        write();
    };
    if (worker_) {
        worker_->async(std::move(locked));
    } else {
        locked();
    }
}

void EngineDataFetcher::offMain(std::function<void()> work) {
    if (worker_) {
        worker_->async(std::move(work));
    } else {
        work();
    }
}

// `stored` runs right after the write in the same job, so it can rely on the date being set; with
// a worker it runs on the worker's thread.
void EngineDataFetcher::storePingedAt(platform::UserDefaults::Date date,
                                      std::function<void()> stored) {
    auto store = [store = store_, date, stored = std::move(stored)] {
        store->preferences().setPingedAt(date);
        if (stored) stored();
    };
    if (worker_) {
        worker_->async(std::move(store));
    } else {
        store();
    }
}

// A cached inventory is used at once, on the caller's thread and without asking the SDK; only an
// empty cache leads to a fetch.
void EngineDataFetcher::withInventory(std::function<void(Result<std::vector<sdk::Country>>)> next) {
    auto cached = cachedCountries();
    if (!cached.empty()) {
        next(std::move(cached));
        return;
    }
    std::weak_ptr<EngineDataFetcher> weak = weak_from_this();
    fetchCountries([weak, next](Result<std::vector<sdk::Country>> fetched) {
        auto self = weak.lock();
        if (self && fetched.ok()) self->cacheCountries(fetched.value());
        // Called even when the fetcher is gone or the fetch failed, so a waiting connect still
        // gets its answer; only the caching is skipped then.
        next(std::move(fetched));
    });
}

// The server's id is matched against the SDK's country codes. The lambda takes copies of the
// arguments because the inventory may arrive after this call has returned.
void EngineDataFetcher::connectCountry(const Server& server,
                                       std::shared_ptr<EngineConnector> engine,
                                       LastConnection lastConnection, bool refuseIfConnected,
                                       EngineConnector::Completion completion) {
    withInventory([server, engine, lastConnection, refuseIfConnected,
                   completion](Result<std::vector<sdk::Country>> inventory) {
        if (!inventory.ok()) {
            if (completion) completion(inventory.error());
            return;
        }
        const auto& countries = inventory.value();
        auto found = std::find_if(countries.begin(), countries.end(), [&server](const auto& c) {
            return c.code.value_or("") == server.id;
        });
        if (found == countries.end()) {
            if (completion) completion(notInInventory(server));
            return;
        }
        auto properties = engine->applyConnectionPreferences(
            sdk::ConnectionProperties::forCountry(*found), lastConnection);
        engine->connect(std::move(properties), core::ConnectVia::Country, lastConnection,
                        refuseIfConnected, completion);
    });
}

// Looks in the cached inventory only and never fetches, so it goes to the engine before returning.
void EngineDataFetcher::connectCity(const Server& server, std::shared_ptr<EngineConnector> engine,
                                    LastConnection lastConnection, bool refuseIfConnected,
                                    EngineConnector::Completion completion) {
    std::optional<sdk::City> picked;
    for (const auto& country : cachedCountries()) {
        if (!country.cities) continue;
        for (const auto& city : *country.cities) {
            if (std::to_string(city.id) == server.id) {
                picked = city;
                break;
            }
        }
        if (picked) break;
    }
    if (!picked) {
        // A city absent from the cache is still tried, with a record holding just its name and id.
        // Ids are compared as text above, so "+12" misses a cached 12 and ends here, where it is
        // parsed to 12.
        sdk::City city;
        city.name = server.name;
        city.id = decimalId(server.id).value_or(0);
        picked = std::move(city);
    }
    auto properties = engine->applyConnectionPreferences(
        sdk::ConnectionProperties::forCity(*picked), lastConnection);
    engine->connect(std::move(properties), core::ConnectVia::City, lastConnection,
                    refuseIfConnected, std::move(completion));
}

// Finds the country whose code equals the server's id and hands its record to the completion;
// nothing about the server is stored here.
void EngineDataFetcher::saveDedicatedServer(const Server& server,
                                            std::function<void(Result<sdk::Country>)> completion) {
    withInventory([server, completion](Result<std::vector<sdk::Country>> inventory) {
        if (!completion) return;
        if (!inventory.ok()) {
            completion(inventory.error());
            return;
        }
        for (const auto& country : inventory.value()) {
            if (country.code.value_or("") == server.id) {
                completion(country);
                return;
            }
        }
        completion(notInInventory(server));
    });
}

}  // namespace qox::catalogue
