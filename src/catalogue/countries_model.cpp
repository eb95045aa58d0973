/*
 * Loads the country list, measures it and publishes it to the bound lists. fetch() numbers the
 * load, and handleDelivery() either shows a list at once or, with ping display on, starts a pass:
 * startPingPass() measures countries, countriesMeasured() shows them and measures their cities,
 * citiesMeasured() stores the combined list and ends the fetch. generation_ ties each hop to its
 * fetch, and pingPasses_ counts the passes still running. Answers are matched on the catalogue's
 * worker, but records are written on the main queue only.
 */
#include "catalogue/countries_model.h"

#include "platform/log.h"
#include "platform/main_queue.h"

namespace qox::catalogue {

namespace {

// Puts each country directly before its cities: A with a1 and a2, then B without cities, gives A,
// a1, a2, B. The list shares the records, so a later change to one shows in both lists.
std::vector<ServerPtr> withCities(const std::vector<ServerPtr>& countries) {
    std::vector<ServerPtr> out;
    for (const auto& country : countries) {
        if (!country) continue;
        out.push_back(country);
        if (country->servers) {
            out.insert(out.end(), country->servers->begin(), country->servers->end());
        }
    }
    return out;
}

// Makes fresh records, so a mark set on a recents or favourites row does not reach the catalogue's
// record of the same location.
std::vector<ServerPtr> shared(const std::vector<Server>& servers) {
    std::vector<ServerPtr> out;
    out.reserve(servers.size());
    for (const auto& server : servers) out.push_back(std::make_shared<Server>(server));
    return out;
}

void writeDebugLines(const std::vector<ServerPtr>& countries) {
    for (const auto& country : countries) {
        if (!country) continue;
        platform::Log::debug({}, "DEBUG: NAME: " + country->name + " CODE: " + country->code +
                                     " VIRTUAL: " + (country->isVirtual ? "true" : "false") +
                                     " : STREAM: " + (country->isStreaming ? "true" : "false"));
    }
}

// Lets go of `previous` on the catalogue's worker. A build's records were allocated on the
// thread that built them, and freeing memory of another thread takes that thread's allocator
// lock once a block: thousands of records freed here would wait, block after block, for the
// worker, which holds its lock as it encodes and writes at its low priority.
template <typename Previous>
void releaseOffMain(EngineDataFetcher& catalogue, Previous previous) {
    // The job has nothing to do; destroying its capture on the worker is what frees the list. If
    // another owner still holds the records, only the counts drop here.
    catalogue.offMain([previous = std::move(previous)] {});
}

// Runs `work` on the main queue with the model, unless the model is gone by then.
template <typename Work>
void onMain(const std::weak_ptr<CountriesModel>& weak, Work work) {
    platform::MainQueue::async([weak, work = std::move(work)]() mutable {
        // The local strong reference keeps the model alive until `work` returns, so `work` may use
        // the plain reference it gets, but must not store it.
        if (auto self = weak.lock()) work(*self);
    });
}

}  // namespace

std::shared_ptr<CountriesModel> CountriesModel::create(Services services) {
    return std::shared_ptr<CountriesModel>(new CountriesModel(std::move(services)));
}

CountriesModel::CountriesModel(Services services)
    : LocationListModel(services.center), services_(std::move(services)) {
    // citiesMeasured() reads the clock without a check, so there has to be one from here on.
    if (!services_.clock) services_.clock = std::make_shared<platform::SystemClock>();
    const bool ping = services_.preference && services_.preference->enablePing();
    sortDescriptors.set(ping ? ServerSort::countryPingSet() : ServerSort::countryRankSet());
    enablePing.set(ping);
}

CountriesModel::~CountriesModel() = default;

void CountriesModel::startTiming(const char* event) const {
    if (auto* tracker =
            services_.engineDataFetcher ? services_.engineDataFetcher->eventTracker() : nullptr) {
        tracker->analyticsClient().startTiming(event);
    }
}

std::optional<Server> CountriesModel::recommended() const {
    // Needs a catalogue. It is called from the ping answers only, and fetch() starts no load
    // without one.
    return services_.engineDataFetcher->favorites().appPreferences().recommendedServer<Server>();
}

// Tabs.

void CountriesModel::showRecents() {
    content.set(shared(services_.preference->recents<Server>()));
}

void CountriesModel::showFavorites() {
    auto favorites = shared(*services_.preference->sharedFavorites<Server>());
    // Holds the old list past both set() calls, so its records are not freed while the bindings
    // react; the release is put off to a later turn of the main queue.
    auto replaced = favoritesContent.get();
    // Both properties get the same records, so a mark changed through one list shows in the other.
    content.set(favorites);
    favoritesContent.set(std::move(favorites));
    platform::MainQueue::releaseLater(std::move(replaced));
}

std::int64_t CountriesModel::favoriteListItems() const {
    return static_cast<std::int64_t>(services_.preference->sharedFavorites<Server>()->size());
}

// Fetching.

void CountriesModel::fetchCountries(std::function<void()> completion) {
    // fetch() reports success or failure; this wrapper drops that and also accepts an empty
    // completion.
    fetch(
        [completion = std::move(completion)](bool) {
            if (completion) completion();
        },
        false);
}

void CountriesModel::fetchCountriesWithDebugLog(FetchCompletion completion) {
    fetch(std::move(completion), true);
}

void CountriesModel::fetch(FetchCompletion completion, bool debugLog) {
    // A call during a running fetch joins it: finishFetch() later answers all waiting completions
    // with one result. The debug flag of the call that started the fetch stays in force.
    if (fetching.get()) {
        waiting_.push_back(std::move(completion));
        return;
    }
    // Answered before fetching is touched, so the model does not look busy with a load that cannot
    // start.
    if (!services_.engineDataFetcher) {
        if (completion) completion(false);
        return;
    }
    const std::uint64_t generation = ++generation_;
    // Replaces the list instead of appending: finishFetch() empties it whenever it lowers
    // fetching, so no one can be waiting at this point.
    waiting_ = {std::move(completion)};
    pingPasses_ = 0;
    fetching.set(true);
    startTiming(EngineDataFetcher::kLocationLoadTime);

    std::weak_ptr<CountriesModel> weak = weak_from_this();
    auto& catalogue = *services_.engineDataFetcher;
    // Both callbacks hold the model weakly and carry the generation, so a load that outlasts the
    // model or its account changes nothing. The preference is captured by itself because the first
    // callback reads it before hopping to the main queue.
    catalogue.loadCachedCountries(
        [weak, generation, debugLog,
         preference = services_.preference](Result<std::vector<ServerPtr>> built) {
            if (!built.ok()) return;  // failures end the load below
            auto list = std::move(built).value();
            // Made here, off the window's thread: thousands of cities' records cost it a frame.
            auto requests = preference->enablePing() ? PingRequests::of(list) : nullptr;
            onMain(weak, [generation, debugLog, list = std::move(list), requests](auto& self) {
                self.handleDelivery(generation, list, requests, debugLog);
            });
        },
        [weak, generation](const std::optional<Error>& error) {
            if (error) {
                platform::Log::line("Catalogue",
                                    "country list not loaded: " + error->localizedDescription);
            }
            onMain(weak, [generation, failed = error.has_value()](auto& self) {
                self.handleLoadFinished(generation, failed);
            });
        });
}

std::shared_ptr<CountriesModel::PingRequests> CountriesModel::PingRequests::of(
    const std::vector<ServerPtr>& countries) {
    auto requests = std::make_shared<PingRequests>();
    requests->countries = EngineDataFetcher::sdkCountryRecords(countries);
    // The map's key is the record's address, used for lookup only. It works because the same
    // records, not copies, travel through the whole pass.
    for (const auto& country : countries) {
        if (country && country->servers)
            requests->cities[country.get()] = EngineDataFetcher::sdkCityRecords(*country->servers);
    }
    return requests;
}

void CountriesModel::handleDelivery(std::uint64_t generation, const std::vector<ServerPtr>& list,
                                    std::shared_ptr<PingRequests> requests, bool debugLog) {
    if (generation != generation_) return;  // a newer fetch or another account
    // With ping display on, only countriesContent changes at this point; content keeps its old
    // rows until countriesMeasured() has the latencies.
    countriesContent.set(list);
    if (debugLog) writeDebugLines(list);
    if (!services_.preference->enablePing()) {
        // Keeps the old list alive across set(), so its last reference can go on the worker and
        // not on the window's thread.
        auto previous = contentWithCities.get();
        contentWithCities.set(withCities(list));
        releaseOffMain(*services_.engineDataFetcher, std::move(previous));
        // A search runs over countries and cities together, otherwise the rows are countries only;
        // filterContent() then narrows what is shown.
        content.set(searching.get() ? contentWithCities.get() : countriesContent.get());
        filterContent();
        finishFetch(true);
        return;
    }
    // Counted before the pass starts, because without an inventory startPingPass() runs straight
    // into citiesMeasured(), which counts it down again: 0, 1, 0, and the fetch ends within this
    // call.
    ++pingPasses_;
    // Ping display turned on after the list was built.
    if (!requests) requests = PingRequests::of(list);
    startPingPass(generation, list, std::move(requests));
}

// Relies on the main queue running a delivery before the end of its load. With pings, the count is
// then 1 and the pass ends the fetch; were the order reversed, it would still be 0 and the
// completions would run before any list arrived.
void CountriesModel::handleLoadFinished(std::uint64_t generation, bool failed) {
    if (generation != generation_) return;
    // Nothing shown and nothing being measured: the load's outcome ends the fetch. A fetch
    // that already showed a list has completed, or will when its pings are in.
    if (pingPasses_ == 0) finishFetch(!failed);
}

// The SDK's answers are matched to the shown records on the catalogue's worker; the window's
// thread only writes the values found, as it owns the records the bound lists share.
void CountriesModel::startPingPass(std::uint64_t generation, std::vector<ServerPtr> countries,
                                   std::shared_ptr<PingRequests> requests) {
    auto* inventory = services_.engineDataFetcher->inventory();
    // Goes through citiesMeasured() even with nothing to measure, so the pass is counted down and
    // the fetch ends; the combined list then holds the countries alone.
    if (!inventory) {
        citiesMeasured(generation, std::move(countries), {});
        return;
    }
    startTiming(kPingTime);
    std::weak_ptr<CountriesModel> weak = weak_from_this();
    std::weak_ptr<EngineDataFetcher> fetcher = services_.engineDataFetcher;
    // Only the country records are moved out of `requests`; the callback keeps the object itself
    // because its city records are needed in countriesMeasured().
    inventory->optimizedCountries(
        std::move(requests->countries),
        [weak, fetcher, generation, countries, requests](
            const std::optional<std::vector<sdk::Country>>& measured, const std::optional<Error>&) {
            auto catalogue = fetcher.lock();
            if (!catalogue) return;
            catalogue->offMain([weak, fetcher, generation, countries, requests, measured] {
                // Locked a second time, since the catalogue can go away between the SDK's answer
                // and this job. The job holds it weakly so that a waiting job does not keep its
                // own worker's owner alive.
                auto catalogue = fetcher.lock();
                if (!catalogue) return;
                auto matched = catalogue->latencyResults().matchCountries(measured, countries);
                onMain(weak, [generation, countries, requests,
                              matched = std::move(matched)](CountriesModel& self) {
                    // The number is compared after the last hop, because the account can change
                    // while the worker is matching; an outdated answer then leaves the records
                    // untouched.
                    if (generation != self.generation_) return;
                    // The callback holds `self` by reference, which is good only while onMain()
                    // holds the model, so applyMatched() has to call it before returning.
                    self.services_.engineDataFetcher->latencyResults().applyMatched(
                        matched, countries, self.recommended(),
                        [&self, generation, requests](std::vector<ServerPtr> result) {
                            self.countriesMeasured(generation, std::move(result), requests);
                        });
                });
            });
        });
}

void CountriesModel::countriesMeasured(std::uint64_t generation, std::vector<ServerPtr> countries,
                                       std::shared_ptr<PingRequests> requests) {
    countriesContent.set(countries);
    // Two lists grow side by side: the shown records the answers will be written to, and the SDK
    // records that are sent off.
    std::vector<ServerPtr> cities;
    std::vector<sdk::City> records;
    for (const auto& country : countries) {
        if (country && country->servers) {
            cities.insert(cities.end(), country->servers->begin(), country->servers->end());
            auto made = requests->cities.find(country.get());
            // Prepared records are moved out, as one pass uses them once. A country without any
            // adds no request, but its cities still reach the combined list.
            if (made != requests->cities.end()) {
                records.insert(records.end(), std::make_move_iterator(made->second.begin()),
                               std::make_move_iterator(made->second.end()));
            }
        }
    }
    // Empties the map right away although callbacks may still share `requests`; what the moves
    // left behind is freed on the worker.
    releaseOffMain(*services_.engineDataFetcher, std::exchange(requests->cities, {}));
    // During a search the rows come from the combined list, which is not ready before the cities
    // are measured, so content is left alone until citiesMeasured().
    if (!searching.get()) {
        content.set(countriesContent.get());
        filterContent();
    }
    auto* inventory = services_.engineDataFetcher->inventory();
    if (!inventory) {
        citiesMeasured(generation, std::move(countries), std::move(cities));
        return;
    }
    startTiming(kPingTime);
    std::weak_ptr<CountriesModel> weak = weak_from_this();
    std::weak_ptr<EngineDataFetcher> fetcher = services_.engineDataFetcher;
    // Takes the same route as the countries: the SDK's thread, the worker for matching, then the
    // main queue for writing. `countries` rides along only so that citiesMeasured() can build the
    // combined list.
    inventory->optimizedCities(
        std::move(records),
        [weak, fetcher, generation, countries, cities](
            const std::optional<std::vector<sdk::City>>& measured, const std::optional<Error>&) {
            auto catalogue = fetcher.lock();
            if (!catalogue) return;
            catalogue->offMain([weak, fetcher, generation, countries, cities, measured] {
                auto catalogue = fetcher.lock();
                if (!catalogue) return;
                auto matched = catalogue->latencyResults().matchCities(measured, cities);
                onMain(weak, [generation, countries, cities,
                              matched = std::move(matched)](CountriesModel& self) {
                    if (generation != self.generation_) return;
                    self.services_.engineDataFetcher->latencyResults().applyMatched(
                        matched, cities, self.recommended(),
                        [&self, generation, countries](std::vector<ServerPtr> result) {
                            self.citiesMeasured(generation, countries, std::move(result));
                        });
                });
            });
        });
}

void CountriesModel::citiesMeasured(std::uint64_t generation, std::vector<ServerPtr> countries,
                                    std::vector<ServerPtr> cities) {
    // Has to come before the count below: an account change has already reset it to 0, and an
    // outdated pass would take it to -1, after which the check in handleLoadFinished() would fail.
    if (generation != generation_) return;
    --pingPasses_;
    std::vector<ServerPtr> all = std::move(countries);
    // All countries come first here, then all cities: A, B, a1, a2, where withCities() gives A,
    // a1, a2, B. Nothing should depend on a city directly following its country in
    // contentWithCities.
    all.insert(all.end(), cities.begin(), cities.end());
    // The previous build's records die with this list.
    auto previous = contentWithCities.get();
    contentWithCities.set(std::move(all));
    releaseOffMain(*services_.engineDataFetcher, std::move(previous));
    // Outside a search countriesMeasured() has already shown the countries, so content needs no
    // second update.
    if (searching.get()) {
        content.set(contentWithCities.get());
        filterContent();
    }
    // Announced once stored, so whoever hears it reads the new time.
    services_.engineDataFetcher->storePingedAt(services_.clock->now(), [weak = weak_from_this()] {
        platform::MainQueue::asyncOrNow([weak] {
            if (auto self = weak.lock()) self->center().post(kPingedAtChangedNotification);
        });
    });
    if (services_.engine) services_.engine->pingDedicatedIP({});
    // When one load delivers two lists, the pass that finishes first ends the fetch. The other
    // still updates the lists, but this call then returns at once because fetching is already
    // false.
    finishFetch(true);
}

void CountriesModel::finishFetch(bool succeeded) {
    if (!fetching.get()) return;
    fetching.set(false);
    // Fetching is lowered and the waiting list moved aside before any completion runs, so a
    // completion may call fetch() again: it starts a new load, and its entry lands in waiting_
    // without disturbing this loop.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& completion : waiting) {
        if (completion) completion(succeeded);
    }
}

// Search and filters.

void CountriesModel::filterContent() {
    // Passes the complete lists, not content, so each call filters afresh and a loosened search or
    // filter brings rows back.
    showFiltered(LocationSearchFilter::filterContent(searchingValue.get(), favoriteSelected_,
                                                     favoritesContent.get(), countriesContent.get(),
                                                     filterValue()));
}

std::vector<ServerPtr> CountriesModel::applyP2PFilter(const std::vector<ServerPtr>& servers,
                                                      bool cleared) {
    // Setting the filter picks the P2P rows out of `servers` and keeps their order. Clearing it
    // works on content instead and returns those rows sorted, by name if that flag is on and by
    // popularity otherwise, even when ping sorting is on.
    if (!cleared) {
        std::vector<ServerPtr> out;
        for (const auto& server : servers) {
            if (server && server->p2p) out.push_back(server);
        }
        return out;
    }
    SortFlags flags = sortFlags();
    const auto order = flags.isAlphabaticalSortingEnabled ? ServerSortOrder::alphabetical
                                                          : ServerSortOrder::popularity;
    auto sorted =
        ServerSort::sortServers(content.get().value_or(std::vector<ServerPtr>{}), order, flags);
    // Written back after the sort, so the app manager keeps the flags as sortServers() left them.
    storeSortFlags(flags);
    return sorted;
}

// Sort orders.

SortFlags CountriesModel::sortFlags() const {
    if (!services_.appManager) return {};
    const auto& manager = *services_.appManager;
    // The values are matched by position: alphabetical, popularity, ping. The literals in
    // setSortOrder() rely on the same order.
    return {manager.isAlphabaticalSortingEnabled, manager.isPopularitySortingEnabled,
            manager.isPingSortingEnabled};
}

void CountriesModel::storeSortFlags(const SortFlags& flags) {
    if (!services_.appManager) return;
    services_.appManager->isAlphabaticalSortingEnabled = flags.isAlphabaticalSortingEnabled;
    services_.appManager->isPopularitySortingEnabled = flags.isPopularitySortingEnabled;
    services_.appManager->isPingSortingEnabled = flags.isPingSortingEnabled;
}

void CountriesModel::setSortOrder(ServerSortOrder order) {
    switch (order) {
        case ServerSortOrder::alphabetical:
            // Exactly one flag is set, which replaces the earlier choice in full.
            storeSortFlags({true, false, false});
            sortDescriptors.set(ServerSort::countryNameSet());
            return;
        case ServerSortOrder::popularity:
            storeSortFlags({false, true, false});
            sortDescriptors.set(ServerSort::countryRankSet());
            return;
        // Any other order, ping included, leaves the stored flags as they are and lets the ping
        // preference pick the set.
        default:
            updateSortDescriptors();
            return;
    }
}

void CountriesModel::updateSortDescriptors() {
    // Stored before it is read in the next statement, so the sort set and the bound switch cannot
    // disagree.
    enablePing.set(services_.preference->enablePing());
    sortDescriptors.set(enablePing.get() ? ServerSort::countryPingSet()
                                         : ServerSort::countryRankSet());
}

// Requests beyond the lists.

void CountriesModel::connect(const Server& server, bool searchingList,
                             std::function<void(long)> completion) {
    ConnectionRequest request({services_.engineDataFetcher, services_.engine, services_.preference,
                               services_.alerts, &center()});
    auto notice = countriesDelegate_.lock();
    // The completion becomes the request's onOtherConnection, so it runs for refusal code -1001
    // alone, not after a successful connect or another refusal.
    request.send(server, searchingList,
                 {ConnectionRequest::connectVia(server.type), AppScreen::Cities,
                  std::move(completion), std::nullopt},
                 notice.get());
}

void CountriesModel::checkDedicatedIPStatus(const std::string& ip, StatusCompletion completion) {
    // Without the manager the completion runs before this method returns, with an error of code 0,
    // so callers must be ready for an answer within the call.
    if (!services_.networkingManager) {
        if (completion) {
            completion(Error{std::string(EngineDataFetcher::kErrorDomain),
                             0,
                             "The account service is not available.",
                             {}});
        }
        return;
    }
    auto defaults = services_.preference->defaults();
    // An account without a stored name sends an empty vpn_username; the request is made all the
    // same.
    const auto username =
        defaults->stringForKey(std::string(core::EventTracker::kVpnUsernameKey)).value_or("");
    nlohmann::json parameters{{"vpn_username", username}, {"dedicated_ip", ip}};
    services_.networkingManager->get<api::HttpResponseModel<DedicatedIPStatusModel>>(
        api::Endpoint::CheckDedicatedIPStatus, std::move(parameters), std::nullopt,
        [completion =
             std::move(completion)](Result<api::HttpResponseModel<DedicatedIPStatusModel>> reply) {
            // The closure owns only the completion and not the model, so the answer is delivered
            // even when the model is gone. It carries either the request's error or the reply's
            // connected flag.
            if (!completion) return;
            if (!reply.ok()) {
                completion(reply.error());
                return;
            }
            completion(reply.value().body.connected);
        });
}

// Notifications.

void CountriesModel::addObservers() {
    if (observing()) return;
    using Handler = std::function<void(CountriesModel&, const platform::Notification&)>;
    std::weak_ptr<CountriesModel> weak = weak_from_this();
    // Shared by the ping switch and the ping refresh. The sort set comes first, so rows that
    // arrive from the fetch are already ordered by the current preference; during a running fetch
    // the second call merely joins it.
    const Handler refresh = [](CountriesModel& self, const platform::Notification&) {
        self.updateSortDescriptors();
        self.fetchCountries({});
    };
    observe<CountriesModel>(weak, FavoritesStore::kFavoritesUpdated,
                            [](auto& self, const auto& note) { self.updateFavorite(note); });
    observe(weak, kEnablePingChangedNotification, refresh);
    observe<CountriesModel>(weak, kPreferencesRefreshedNotification,
                            [](auto& self, const auto&) { self.resetFavorites(); });
    observe<CountriesModel>(weak, kAccountChangedNotification,
                            [](auto& self, const auto&) { self.resetForAccountChange(); });
    observe<CountriesModel>(weak, api::Networking::kReachabilityChangedNotification,
                            [](auto& self, const auto& note) { self.reloadIfReachable(note); });
    observe(weak, kRefreshPingValuesNotification, refresh);
    observe<CountriesModel>(weak, kLoggedInChangedNotification,
                            [](auto& self, const auto&) { self.resetP2PFilter(); });
}

void CountriesModel::resetFavorites() {
    updateSortDescriptors();
    // Rows can be countries with nested cities, so both levels are cleared. In the combined list a
    // city is reached twice, once through its country and once as its own row, which changes
    // nothing.
    if (const auto shown = content.get()) {
        for (const auto& server : *shown) {
            if (!server) continue;
            server->favorite = false;
            if (server->servers) {
                for (const auto& city : *server->servers) {
                    if (city) city->favorite = false;
                }
            }
        }
    }
    withDelegate([](ContentUpdateDelegate& delegate) { delegate.reloadContent(); });
}

void CountriesModel::resetForAccountChange() {
    // Comes first because finishFetch() runs completions that may start a new fetch: that one
    // takes the next number and is not hit by this reset.
    ++generation_;  // answers for the previous account are dropped
    // Outdated passes return before they count themselves down, so the count is reset here.
    pingPasses_ = 0;
    finishFetch(false);
    withDelegate([](ContentUpdateDelegate& delegate) { delegate.reloadContent(); });
    resetP2PFilter();
}

void CountriesModel::reloadIfReachable(const platform::Notification& notification) {
    // The pointer form of any_cast gives null for another payload type instead of throwing.
    const auto* object = std::any_cast<nlohmann::json>(&notification.object);
    if (!object || !object->is_object()) return;
    const auto found = object->find("reachable");
    // Only a real boolean true reloads. The type is tested first because get<bool>() throws on
    // other types, so {"reachable": 1} is ignored like a missing key.
    if (found != object->end() && found->is_boolean() && found->get<bool>())
        withDelegate([](ContentUpdateDelegate& delegate) { delegate.reloadContent(); });
}

}  // namespace qox::catalogue
