/*
 * Drives CountriesModel from loading to connecting, with fakes around it that record what they are
 * asked. A fetch goes from the model through the fetcher to the inventory, and its results come
 * back over the main queue into the model's lists, with two rounds of latency measurement in
 * between when pings are on. Most steps are released by hand: answer() delivers the list,
 * measure() one round of latencies, and drain() runs the queued main-queue work, so the order of
 * these calls matters. Later tests cover sorting, filtering, tabs, notifications and connection
 * requests.
 */
#include "catalogue/countries_model.h"
#include "catalogue/sdk_inventory_source.h"
#include "catalogue_test_support.h"
#include "platform/manual_main_queue.h"
#include "platform/memory_keychain.h"
#include "provider/inventory_generator.h"
#include "sdk/sdk_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace qox::catalogue {
namespace {

using test::ids;
using Strings = std::vector<std::string>;

sdk::City sdkCity(long id, const std::string& name, const std::string& code) {
    sdk::City city;
    city.id = id;
    city.name = name;
    city.countryCode = code;
    return city;
}

using test::sdkCountry;

// Three countries and three cities, six rows together, with France as the one without cities. The
// expected id lists and the row count further down rest on these numbers and on this order.
std::vector<sdk::Country> inventory() {
    return {sdkCountry("DE", "Germany", {sdkCity(11, "Berlin", "DE"), sdkCity(12, "Munich", "DE")}),
            sdkCountry("FR", "France", {}),
            sdkCountry("PL", "Poland", {sdkCity(31, "Warsaw", "PL")})};
}

// Builds the model over fakes and steers the main queue by hand. Members are initialised in
// declaration order and before the constructor's body, so the model has to stay last: makeModel()
// reads the members above it.
struct ModelFixture : test::CatalogueFixture {
    ModelFixture() {
        // The backend is shared by the whole process. From here on, main-queue work waits until a
        // test drains it, and the destructor has to take the backend out again.
        platform::MainQueue::setBackend(queue);
        std::ofstream(stores.folder + "/countries.json")
            << R"({"DE": {"priority": 5, "is_p2p": true}, "PL": {"priority": 9, "is_p2p": false}})";
        inventory->list = catalogue::inventory();
        // Answers are held until a test calls answer() or measure(), which lets it look at the
        // state in between.
        inventory->deferred = true;
        // Munich, id 12, has no entry here: its measurement comes back as 0, which stands for a
        // failed ping.
        inventory->latencies = {{"DE", 40}, {"FR", 20}, {"PL", 30}, {"11", 7}, {"31", 9}};
    }
    ~ModelFixture() {
        // The order matters: the model is let go of first, then the work still queued runs while
        // the fixture's members are alive, and only then is the queue detached, so nothing carries
        // over into the next test.
        model.reset();
        queue->drain();
        platform::MainQueue::setBackend(nullptr);
    }

    std::shared_ptr<platform::ManualMainQueue> queue =
        std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<test::FakeInventory> inventory = std::make_shared<test::FakeInventory>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<FavoritesStore> store =
        std::make_shared<FavoritesStore>(preferences, appPreferences, tracker, lock, stores.center);
    std::shared_ptr<EngineDataFetcher> fetcher =
        std::make_shared<EngineDataFetcher>(store, tracker, inventory, stores.bundle, clock);
    std::shared_ptr<test::RecordingEngine> engine = std::make_shared<test::RecordingEngine>();
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    std::shared_ptr<api::AppManager> appManager = std::make_shared<api::AppManager>(
        stores.defaults, std::make_shared<platform::MemoryKeychain>("AppManager"));
    std::shared_ptr<CountriesModel> model = makeModel();

    // Gives a new model over the fixture's current preferences; tests that want pings from the
    // start set the preference first and then replace the model. It receives a plain pointer to
    // the notification centre, so it must not outlive the fixture.
    std::shared_ptr<CountriesModel> makeModel() {
        return CountriesModel::create({nullptr, engine, fetcher, preferences, tracker, appManager,
                                       alerts, &stores.center, clock});
    }
};

TEST(CountriesModelTest, FetchWithoutPingsShowsEachDeliveryAndCompletesOnce) {
    ModelFixture f;
    // With a cached list the first delivery needs no answer from the inventory, so completion
    // comes with the cached Poland alone while the request is still open.
    f.fetcher->cacheCountries({sdkCountry("PL", "Poland (cached)", {})});
    int completions = 0;
    f.model->fetchCountries([&] { ++completions; });
    EXPECT_TRUE(f.model->fetching.get());
    f.queue->drain();
    EXPECT_FALSE(f.model->fetching.get());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(f.model->content.get().value()[0]->name, "Poland (cached)");

    // The fresh list arrives later and replaces the cached one; the caller heard already.
    f.clock->advance(std::chrono::seconds(2));
    f.inventory->answer();
    f.queue->drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ids(f.model->countriesContent.get().value()), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(ids(f.model->content.get().value()), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(ids(f.model->contentWithCities.get().value()),
              (Strings{"DE", "11", "12", "FR", "PL", "31"}));
    EXPECT_EQ(f.inventory->measurements, 0);
}

TEST(CountriesModelTest, FetchWithPingsCompletesAfterCountriesThenCitiesAreMeasured) {
    ModelFixture f;
    f.preferences->setEnablePing(true);
    f.model = f.makeModel();
    std::vector<bool> completions;
    f.model->fetchCountriesWithDebugLog([&](bool ok) { completions.push_back(ok); });
    f.inventory->answer();  // no cache: the fresh list is the first delivery
    f.queue->drain();
    EXPECT_TRUE(f.model->fetching.get());

    // The first round gives the countries their latencies, and they show at once: Germany already
    // has 40. The fetch still counts as running, and the caller is not told until the cities are
    // done.
    f.inventory->measure();  // countries
    f.queue->drain();
    EXPECT_TRUE(f.model->fetching.get());
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(f.model->content.get().value()[0]->latency, 40);

    f.inventory->measure();  // cities
    f.queue->drain();
    EXPECT_FALSE(f.model->fetching.get());
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    // With pings the cities come after all the countries, not below their own one as they do
    // without, so index 3 is Berlin with 7 and index 4 is Munich.
    EXPECT_EQ(ids(f.model->contentWithCities.get().value()),
              (Strings{"DE", "FR", "PL", "11", "12", "31"}));
    // Munich got 0: a failed ping keeps its last (never measured) latency.
    const auto withCities = f.model->contentWithCities.get().value();
    EXPECT_EQ(withCities[3]->latency, 7);
    EXPECT_EQ(withCities[4]->latency, Server::kUnmeasuredLatency);
    EXPECT_TRUE(f.preferences->pingedAt().has_value());
    EXPECT_EQ(f.engine->dedicatedPings, 1);
    EXPECT_EQ(f.count(CountriesModel::kPingedAtChangedNotification), 1u);
}

// Runs the same path over the SDK's connection manager, with a file of generated countries behind
// it. Nothing is released by hand here, so the test drains until both callers have heard or 30
// seconds are over.
TEST(CountriesModelTest, FetchWithPingsOverTheSdkStandIn) {
    ModelFixture f;
    const std::string inventoryPath = f.stores.folder + "/inventory.json";
    std::ofstream(inventoryPath) << provider::generateInventory({}, 3).dump();
    auto manager = sdk::ConnectionManager::create(
        std::make_shared<sdk::FileSdkBackend>(inventoryPath, sdk::FaultPlan{}),
        sdk::SdkTimings::immediate());
    auto fetcher = std::make_shared<EngineDataFetcher>(
        f.store, f.tracker, std::make_shared<SdkInventorySource>(manager), f.stores.bundle,
        f.clock);
    f.preferences->setEnablePing(true);
    auto model = CountriesModel::create({nullptr, f.engine, fetcher, f.preferences, f.tracker,
                                         f.appManager, f.alerts, &f.stores.center, f.clock});

    int completions = 0;
    model->fetchCountries([&] { ++completions; });
    model->fetchCountries([&] { ++completions; });
    ASSERT_TRUE(f.queue->drainUntil([&] { return completions == 2; }, std::chrono::seconds(30)));
    EXPECT_FALSE(model->fetching.get());
    const auto countries = model->countriesContent.get().value();
    const auto all = model->contentWithCities.get().value();
    ASSERT_FALSE(countries.empty());
    std::size_t cities = 0;
    for (const auto& country : countries) {
        EXPECT_NE(country->latency, Server::kUnmeasuredLatency) << country->id;
        cities += country->servers ? country->servers->size() : 0;
    }
    EXPECT_EQ(all.size(), countries.size() + cities);
    EXPECT_EQ(f.count(CountriesModel::kPingedAtChangedNotification), 1u);
    model.reset();
    manager.reset();
}

// A build's records were allocated on the thread that built them; once a newer build replaces
// them the window's thread hands them to the catalogue's worker to let go of, so it never waits
// for another thread's allocator while the worker writes.
TEST(CountriesModelTest, ThePreviousBuildsRecordsAreLetGoOfOnTheWorker) {
    for (const bool ping : {false, true}) {
        SCOPED_TRACE(ping ? "with pings" : "without pings");
        ModelFixture f;
        auto worker = std::make_shared<platform::SerialQueue>("catalogue.test");
        auto fetcher = std::make_shared<EngineDataFetcher>(f.store, f.tracker, f.inventory,
                                                           f.stores.bundle, f.clock, worker);
        f.preferences->setEnablePing(ping);
        auto model = CountriesModel::create({nullptr, f.engine, fetcher, f.preferences, f.tracker,
                                             f.appManager, f.alerts, &f.stores.center, f.clock});
        // A fetch up to its last step on the window's thread.
        const auto fetchUpToTheLastStep = [&](bool answered) {
            model->fetchCountries({});
            // An empty job run with sync is a barrier: the queue is serial, so when it returns,
            // the jobs queued earlier have finished.
            worker->sync([] {});
            if (answered) f.inventory->answer();
            if (!ping) return;
            for (int measurement = 0; measurement < 2; ++measurement) {  // countries, cities
                // The drain lets the main-queue step ask for the next round, measure() answers it,
                // and the barrier waits for the worker to take the result in. Without the barrier
                // the next drain could come too early.
                f.queue->drain();
                f.inventory->measure();
                worker->sync([] {});
            }
        };
        fetchUpToTheLastStep(true);  // nothing cached: the SDK's list
        f.queue->drain();
        ASSERT_FALSE(model->fetching.get());
        // Held weakly, so that the test itself does not keep the record alive. The last row is
        // Warsaw, a city, in both row orders.
        const std::weak_ptr<Server> previous = model->contentWithCities.get().value().back();

        fetchUpToTheLastStep(false);  // the cached list, built on the worker
        std::promise<void> gate;
        // Blocks the worker until the gate opens, so records handed to it during the drain cannot
        // be freed yet. share() turns the future into one that can be copied, so the closure
        // holding it can be copied too.
        worker->async([held = gate.get_future().share()] { held.wait(); });
        f.queue->drain();
        // Read while the gate is closed; after it opens, the worker may free the record at any
        // time.
        const bool heldForTheWorker = !previous.expired();
        gate.set_value();
        worker->sync([] {});
        EXPECT_TRUE(heldForTheWorker);
        EXPECT_TRUE(previous.expired());
        EXPECT_FALSE(model->fetching.get());
        EXPECT_EQ(model->contentWithCities.get().value().size(), 6u);
    }
}

TEST(CountriesModelTest, AFetchAskedForWhileOneRunsJoinsIt) {
    ModelFixture f;
    int first = 0;
    int second = 0;
    f.model->fetchCountries([&] { ++first; });
    f.model->fetchCountries([&] { ++second; });
    EXPECT_EQ(f.inventory->countryRequests, 1);
    f.inventory->answer();
    f.queue->drain();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(f.model->fetching.get());
}

TEST(CountriesModelTest, AFailedLoadCompletesWithFalseAndKeepsTheLists) {
    ModelFixture f;
    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
    std::vector<bool> completions;
    f.model->fetchCountriesWithDebugLog([&](bool ok) { completions.push_back(ok); });
    f.inventory->answer();
    f.queue->drain();
    EXPECT_EQ(completions, (std::vector<bool>{false}));
    EXPECT_FALSE(f.model->fetching.get());
    // The list has no value at all, which is different from an empty one: a failed first load must
    // not look like a catalogue without countries.
    EXPECT_FALSE(f.model->content.get().has_value());
}

TEST(CountriesModelTest, AccountChangeEndsTheFetchAndDropsItsLateAnswers) {
    ModelFixture f;
    f.preferences->setEnablePing(true);
    f.model = f.makeModel();
    f.model->filterValue()[0].status = true;
    std::vector<bool> completions;
    f.model->fetchCountriesWithDebugLog([&](bool ok) { completions.push_back(ok); });
    f.inventory->answer();
    f.queue->drain();
    const auto before = f.model->countriesContent.get();

    f.stores.center.post(CountriesModel::kAccountChangedNotification);  // not yet observed
    EXPECT_TRUE(f.model->fetching.get());
    f.model->addObservers();
    f.stores.center.post(CountriesModel::kAccountChangedNotification);
    EXPECT_FALSE(f.model->fetching.get());
    EXPECT_EQ(completions, (std::vector<bool>{false}));
    EXPECT_FALSE(f.model->filterValue()[0].status);

    // The answer that the ended fetch was waiting for. It must not touch the list, start the
    // cities' round or call the caller a second time.
    f.inventory->measure();
    f.queue->drain();
    EXPECT_EQ(f.model->countriesContent.get(), before);
    EXPECT_EQ(f.inventory->measurements, 1);  // the cities were never asked for
    EXPECT_EQ(completions.size(), 1u);
}

TEST(CountriesModelTest, SortOrdersSetTheDescriptorsAndTheFlags) {
    struct Case {
        ServerSortOrder order;
        bool ping;
        SortDescriptors expected;
        SortFlags flags;
    };
    // In the order alphabetical, popularity, ping, this is the state set up before the call.
    // Choosing ping order leaves the flags alone, also where pings are off and the descriptors
    // fall back to rank.
    const SortFlags untouched{false, false, true};
    const std::vector<Case> cases = {
        {ServerSortOrder::alphabetical, false, ServerSort::countryNameSet(), {true, false, false}},
        {ServerSortOrder::popularity, true, ServerSort::countryRankSet(), {false, true, false}},
        {ServerSortOrder::ping, false, ServerSort::countryRankSet(), untouched},
        {ServerSortOrder::ping, true, ServerSort::countryPingSet(), untouched},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        f.appManager->isPingSortingEnabled = true;
        f.preferences->setEnablePing(c.ping);
        f.model->setSortOrder(c.order);
        EXPECT_EQ(f.model->sortDescriptors.get(), c.expected);
        EXPECT_EQ(f.model->enablePing.get(), c.order == ServerSortOrder::ping && c.ping);
        const SortFlags flags{f.appManager->isAlphabaticalSortingEnabled,
                              f.appManager->isPopularitySortingEnabled,
                              f.appManager->isPingSortingEnabled};
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(CountriesModelTest, P2PFilterKeepsP2PServersAndClearingResortsTheShownList) {
    ModelFixture f;
    // Names, codes and priorities are crossed so that each order shows: by rank AA leads with 2
    // against 1, by name BB leads with a-land.
    auto a = std::make_shared<Server>(test::country("AA", "b-land"));
    auto b = std::make_shared<Server>(test::country("BB", "a-land"));
    a->p2p = true;
    a->priority = 2;
    b->priority = 1;
    EXPECT_EQ(ids(f.model->applyP2PFilter({a, b}, false)), (Strings{"AA"}));
    // With true the given servers are ignored and the list on show is sorted again, so it yields
    // nothing until content is set.
    EXPECT_TRUE(f.model->applyP2PFilter({a, b}, true).empty());  // nothing shown yet

    f.model->content.set(std::vector{b, a});
    EXPECT_EQ(ids(f.model->applyP2PFilter({}, true)), (Strings{"AA", "BB"}));  // by rank
    EXPECT_TRUE(f.appManager->isPopularitySortingEnabled);
    f.model->setSortOrder(ServerSortOrder::alphabetical);
    EXPECT_EQ(ids(f.model->applyP2PFilter({}, true)), (Strings{"BB", "AA"}));  // by name
    EXPECT_TRUE(f.appManager->isAlphabaticalSortingEnabled);
}

TEST(CountriesModelTest, TabsShowTheStoredFavouritesAndRecentsAndSearchTheirSource) {
    ModelFixture f;
    EXPECT_EQ(f.model->favoriteListItems(), 0);
    std::vector<Server> favorites;
    for (const auto& code : {"DE", "FR", "PL", "IT"})
        favorites.push_back(test::country(code, code));
    f.preferences->setFavorites(favorites);
    f.preferences->setRecents(std::vector{test::country("FR", "France")});
    EXPECT_EQ(f.model->favoriteListItems(), 4);

    f.model->showRecents();
    EXPECT_EQ(ids(f.model->content.get().value()), (Strings{"FR"}));
    // Decides which list a search runs over. The recents hold just FR and no countries were
    // fetched, so finding PL below proves that the favourites are searched.
    f.model->setFavoriteSelected(true);
    f.model->showFavorites();
    EXPECT_EQ(ids(f.model->favoritesContent.get().value()), (Strings{"DE", "FR", "PL", "IT"}));
    // The filter writes the cleaned text back: the exclamation mark goes, the space stays. The
    // match ignores case, as pl finds PL.
    f.model->searchingValue.set("p l!");
    f.model->filterContent();
    EXPECT_EQ(f.model->searchingValue.get(), "p l");
    f.model->searchingValue.set("pl");
    f.model->filterContent();
    EXPECT_EQ(ids(f.model->content.get().value()), (Strings{"PL"}));
}

// The records a new read replaces are freed in a later turn, not in the click's own.
TEST(CountriesModelTest, ReplacedFavouritesAreLetGoOfInALaterTurn) {
    ModelFixture f;
    f.preferences->setFavorites(std::vector{test::country("DE", "Germany")});
    f.model->showFavorites();
    const std::weak_ptr<Server> first = f.model->favoritesContent.get().value().at(0);
    f.preferences->setFavorites(std::vector{test::country("FR", "France")});
    f.model->showFavorites();
    EXPECT_EQ(ids(f.model->content.get().value()), (Strings{"FR"}));
    EXPECT_EQ(ids(f.model->favoritesContent.get().value()), (Strings{"FR"}));
    // Both lists already hold France, so only the work queued on the main queue still keeps
    // Germany's record alive; the drain runs that work and the last owner is gone.
    EXPECT_FALSE(first.expired());
    f.queue->drain();
    EXPECT_TRUE(first.expired());
}

TEST(CountriesModelTest, NotificationsUpdateFavouritesFiltersAndRows) {
    ModelFixture f;
    auto delegate = std::make_shared<test::RecordingContentDelegate>();
    f.model->setDelegate(delegate);
    f.model->addObservers();
    f.model->fetchCountries({});
    f.inventory->answer();
    f.queue->drain();
    // A copy of the list, but of shared records: the checks below see the changes the model makes
    // to them in place.
    const auto shown = f.model->content.get().value();

    // A favourite outside the list changes nothing; one inside marks the shared record.
    f.stores.center.post(FavoritesStore::kFavoritesUpdated,
                         std::any(FavoritesUpdate{true, test::country("XX", "Nowhere"), {}}));
    EXPECT_TRUE(delegate->rows.empty());
    f.stores.center.post(FavoritesStore::kFavoritesUpdated,
                         std::any(FavoritesUpdate{true, test::country("FR", "France"), {}}));
    EXPECT_TRUE(shown[1]->favorite);
    EXPECT_EQ(delegate->rows, (Strings{"FR"}));
    // A favourite's values refreshed (not added, still in the list) keeps its star.
    f.stores.center.post(
        FavoritesStore::kFavoritesUpdated,
        std::any(FavoritesUpdate{false, test::country("FR", "France"),
                                 std::make_shared<const std::vector<Server>>(
                                     std::vector{test::country("FR", "France")})}));
    EXPECT_TRUE(shown[1]->favorite);

    // A reset clears countries and their cities.
    (*shown[0]->servers)[0]->favorite = true;
    f.stores.center.post(CountriesModel::kPreferencesRefreshedNotification);
    EXPECT_FALSE(shown[1]->favorite);
    EXPECT_FALSE((*shown[0]->servers)[0]->favorite);
    EXPECT_EQ(delegate->reloads, 1);

    // Only a JSON payload that says reachable leads to a reload; a loss of the network and a
    // payload of another type leave the count at 1.
    f.stores.center.post(api::Networking::kReachabilityChangedNotification,
                         std::any(nlohmann::json{{"reachable", false}}));
    f.stores.center.post(api::Networking::kReachabilityChangedNotification, std::any(42));
    EXPECT_EQ(delegate->reloads, 1);
    f.stores.center.post(api::Networking::kReachabilityChangedNotification,
                         std::any(nlohmann::json{{"reachable", true}}));
    EXPECT_EQ(delegate->reloads, 2);

    // The first filter keeps P2P servers: the fixture's JSON marks Germany true and Poland false
    // and has no entry for France, so one row is left.
    f.model->filterValue()[0].status = true;
    f.model->filterContent();
    EXPECT_EQ(ids(f.model->content.get().value()), (Strings{"DE"}));
    f.stores.center.post(CountriesModel::kLoggedInChangedNotification);
    EXPECT_EQ(f.model->filterValue(), LocationSearchFilter::defaultFilters());

    // A ping refresh refetches; with pings off it completes at once.
    const int before = f.inventory->countryRequests;
    f.stores.center.post(CountriesModel::kRefreshPingValuesNotification);
    EXPECT_EQ(f.inventory->countryRequests, before + 1);
}

TEST(CountriesModelTest, ConnectionRequestsByRowKind) {
    struct Case {
        ServerType type;
        core::ConnectVia via;
        std::size_t dials;
    };
    // Each row type carries its own origin into the last connection. A shortcut still posts the
    // request but reaches no dial, hence 0.
    const std::vector<Case> cases = {
        {ServerType::Country, core::ConnectVia::Country, 1},
        {ServerType::City, core::ConnectVia::City, 1},
        {ServerType::DedicatedIp, core::ConnectVia::DedicatedIp, 1},
        {ServerType::FastestServer, core::ConnectVia::SmartConnect, 1},
        {ServerType::Shortcut, core::ConnectVia::Shortcut, 0},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        // The fake now answers within the call, so the dial can be checked without draining the
        // queue.
        f.inventory->deferred = false;
        const Server server(c.type == ServerType::City ? "11" : "DE", "Somewhere", c.type, "DE");
        f.model->connect(server, true, {});
        EXPECT_EQ(f.count(ConnectionRequest::kConnectionRequestedNotification), 1u);
        ASSERT_EQ(f.engine->dials.size(), c.dials) << static_cast<int>(c.type);
        if (c.dials == 1) {
            const auto& dial = f.engine->dials[0];
            EXPECT_EQ(dial.lastConnection.connectVia, c.via);
            EXPECT_EQ(dial.lastConnection.selectedInterface, core::SelectedInterface::Search);
            EXPECT_EQ(dial.lastConnection.server.id, server.id);
            EXPECT_TRUE(dial.refuseIfConnected);
        }
    }

    ModelFixture f;  // a dedicated IP without hosts hands over an empty list
    f.model->connect(Server("d1", "Dedicated", ServerType::DedicatedIp, "DE"), false, {});
    ASSERT_EQ(f.engine->dedicatedHosts.size(), 1u);
    EXPECT_TRUE(f.engine->dedicatedHosts[0].empty());
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface, core::SelectedInterface::List);
}

TEST(CountriesModelTest, MissingSystemExtensionShowsTheNoticeInsteadOfARequest) {
    ModelFixture f;
    // Choosing WireGuard is what makes the difference to the connections above: connect() asks for
    // the notice, and neither a request nor a dial follows.
    f.preferences->setSelectedProtocol(VPNProtocol::WireGuard);
    auto notice = std::make_shared<test::RecordingNotice>();
    f.model->setCountriesDelegate(notice);
    f.model->connect(test::country("DE", "Germany"), false, {});
    EXPECT_EQ(notice->shown, 1);
    EXPECT_EQ(f.count(ConnectionRequest::kConnectionRequestedNotification), 0u);
    EXPECT_TRUE(f.engine->dials.empty());
}

TEST(CountriesModelTest, RefusalsRaiseTheirAlertOnTheMainQueue) {
    struct Case {
        long code;
        std::string alert;
        bool callerHears;
    };
    // The expected text is the alert's name and then the arguments the model passed. The change of
    // connection names the server by id, 31, the same location by name, Warsaw. Of these codes
    // only -1001 is passed on to the caller, and -1000 ends without an alert or a call.
    const std::vector<Case> cases = {
        {998, "noSubscription", false},
        {701, "userExpired 0", false},
        {533, "userDisabled", false},
        {999, "passwordChanged Cities", false},
        {-1001, "changeOfConnection 31 City Search Location", true},
        {-1002, "sameLocation Warsaw City Search Location", false},
        {-1000, "", false},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        f.inventory->deferred = false;
        f.engine->refusal = c.code;
        std::vector<long> heard;
        f.model->connect(test::city("31", "Warsaw", "PL"), true,
                         [&](long code) { heard.push_back(code); });
        EXPECT_TRUE(f.alerts->shown.empty()) << "alerts wait for the main queue";
        f.queue->drain();
        EXPECT_EQ(f.alerts->shown, c.alert.empty() ? Strings{} : Strings{c.alert}) << c.code;
        EXPECT_EQ(heard, c.callerHears ? std::vector<long>{c.code} : std::vector<long>{});
    }
}

}  // namespace
}  // namespace qox::catalogue
