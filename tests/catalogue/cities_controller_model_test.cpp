/*
 * Tests the model behind a country's list of cities: measuring latencies, searching and filtering,
 * connecting, alerts for refused connects, favourite marks, sort sets and tracking. CitiesHarness
 * joins a real model, fetcher and favourites store to a fake inventory and to a recording engine,
 * alerts and screen. Measured cities and connect results come back through a manual main queue, so
 * a test calls the model, drains the queue and then checks; a check before the drain shows that
 * nothing has happened too early. Notifications posted through the shared center act at once,
 * without a drain.
 */
#include "catalogue/cities_controller_model.h"
#include "catalogue_test_support.h"
#include "platform/manual_main_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::FakeInventory;
using test::ids;
using test::RecordingAlerts;
using test::RecordingEngine;
using Strings = std::vector<std::string>;
using Event = core::EventTracker::Event;

// One object plays both delegates, so the harness hands the same screen to setDelegate and
// setCitiesDelegate.
class RecordingScreen : public ContentUpdateDelegate, public CitiesModelDelegate {
  public:
    void reloadRow(const std::string& id) override { rows.push_back(id); }
    void reloadContent() override { ++reloads; }
    void showWireGuardBetaInformation() override { ++notices; }
    Strings rows;
    int reloads = 0;
    int notices = 0;
};

// Makes a new object on each call. The lists share it by pointer, so a latency or favourite mark
// the model writes to it shows up through either list.
ServerPtr cityPtr(const std::string& id, const std::string& name, bool p2p = false) {
    auto server = std::make_shared<Server>(test::city(id, name, "DE"));
    server->p2p = p2p;
    return server;
}

// A real catalogue over the fixture's stores with a fake SDK, a manual main queue, and a model
// showing the cities of Germany.
struct CitiesHarness : CatalogueFixture {
    explicit CitiesHarness(bool ping = true) {
        // The backend is global to the process, so it is installed before a model exists that
        // could post to it, and two harnesses must not be alive at once.
        platform::MainQueue::setBackend(queue);
        // Written before the model is created, because the model takes its first ping state and
        // sort set from the preference.
        preferences->setEnablePing(ping);
        model = CitiesControllerModel::create(
            {fetcher, engine, preferences, tracker, alerts, &stores.center});
        model->setDelegate(screen);
        model->setCitiesDelegate(screen);
        // Comes last, so a notification cannot reach the model before its delegates are in place.
        model->addObservers();
    }
    ~CitiesHarness() {
        // The harness lets go of the model while the queue is still installed, and then clears the
        // backend for the next harness.
        model.reset();
        platform::MainQueue::setBackend(nullptr);
    }
    // A copy would clear the global backend in its destructor while the original still relies on
    // it.
    CitiesHarness(const CitiesHarness&) = delete;
    CitiesHarness& operator=(const CitiesHarness&) = delete;

    void showGermany() {
        std::vector<ServerPtr> cities{cityPtr("101", "Berlin", true), cityPtr("102", "München"),
                                      cityPtr("103", "Münster", true)};
        // Both lists get the same pointers. `content` is what the screen shows, and
        // `contentWithCities` is the full list that filterContent() starts from each time. Berlin
        // and Münster are P2P cities, München is not.
        model->content.set(cities);
        model->contentWithCities.set(cities);
        model->countryName.set(std::string("Germany"));
    }
    std::vector<ServerPtr> shown() const {
        // Turns absent content into an empty list, so a test that must tell the two apart has to
        // read `content` itself.
        return model->content.get().value_or(std::vector<ServerPtr>{});
    }
    std::size_t requests() const {
        return count(ConnectionRequest::kConnectionRequestedNotification);
    }

    // Members with initialisers are ready before the constructor body runs, which is why the body
    // can already use the queue, the fetcher and the screen.
    std::shared_ptr<platform::ManualMainQueue> queue =
        std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<FakeInventory> inventory = std::make_shared<FakeInventory>();
    // Separate from the fixture's own `favorites`, but over the same preferences and lock. The
    // fetcher needs one it can share by pointer.
    std::shared_ptr<FavoritesStore> store =
        std::make_shared<FavoritesStore>(preferences, appPreferences, tracker, lock, stores.center);
    std::shared_ptr<EngineDataFetcher> fetcher = std::make_shared<EngineDataFetcher>(
        store, tracker, inventory, stores.bundle, std::make_shared<platform::FakeClock>());
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    // Null until the constructor body creates it, since the model needs the ping preference
    // written first.
    std::shared_ptr<CitiesControllerModel> model;
};

// Each row gives the model one reason to refuse a refresh and expects no new measurement, no
// change of `fetching` and no change of content.
TEST(CitiesControllerModelTest, RefreshIsRefusedTable) {
    struct Case {
        const char* name;
        bool ping;
        bool withContent;
        bool alreadyRunning;
    };
    const std::vector<Case> cases = {
        {"ping display off", false, true, false},
        {"no content", true, false, false},
        {"a refresh running", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CitiesHarness h(c.ping);
        // Holds back the first refresh of the last row, so it is still running when the second one
        // comes.
        h.inventory->deferred = true;
        if (c.withContent) h.showGermany();
        if (c.alreadyRunning) h.model->refreshCities();
        // Taken after the optional first refresh: the last row compares 1 with 1, the other two 0
        // with 0.
        const int before = h.inventory->measurements;
        const auto content = h.model->content.get();

        h.model->refreshCities();
        h.queue->drain();
        EXPECT_EQ(h.inventory->measurements, before);
        EXPECT_EQ(h.model->fetching.get(), c.alreadyRunning);
        EXPECT_EQ(h.model->content.get(), content);
    }
}

// Follows one refresh from the request, through an answer on another thread, to the values shown
// after the queue has run.
TEST(CitiesControllerModelTest, RefreshShowsMeasuredCitiesOnTheMainThread) {
    CitiesHarness h;
    h.inventory->deferred = true;
    // City 103 is left out on purpose: the fake answers 0 for it, and the model must keep it
    // unmeasured instead of showing 0 as a very fast ping.
    h.inventory->latencies = {{"101", 40}, {"102", 12}};
    h.showGermany();
    const auto mainThread = std::this_thread::get_id();
    std::vector<bool> fetchingSeen;
    std::vector<std::thread::id> writers;
    // The observer reports changes and not the starting value, so a full refresh gives exactly
    // true, then false.
    auto fetchingWatch = h.model->fetching.observe([&](bool value) {
        fetchingSeen.push_back(value);
        writers.push_back(std::this_thread::get_id());
    });
    auto contentWatch = h.model->content.observe(
        [&](const auto&) { writers.push_back(std::this_thread::get_id()); });

    h.model->refreshCities();
    EXPECT_TRUE(h.model->fetching.get());
    ASSERT_EQ(h.inventory->pendingCities.size(), 1u);
    EXPECT_EQ(h.inventory->pendingCities[0].first.size(), 3u);

    // The SDK answers on a thread of its own; nothing changes until the main queue runs.
    std::thread sdk([&] { h.inventory->measure(); });
    // Joined before anything is read, so although the answer comes from another thread, the fake
    // and the vectors are used by one thread at a time.
    sdk.join();
    EXPECT_TRUE(h.model->fetching.get());
    // The measured 40 has arrived but still waits in the queue, so the shown city keeps its old
    // value.
    EXPECT_EQ(h.shown()[0]->latency, Server::kUnmeasuredLatency);

    h.queue->drain();
    EXPECT_FALSE(h.model->fetching.get());
    ASSERT_EQ(ids(h.shown()), (Strings{"101", "102", "103"}));
    EXPECT_EQ(h.shown()[0]->latency, 40);
    EXPECT_EQ(h.shown()[1]->latency, 12);
    EXPECT_EQ(h.shown()[2]->latency, Server::kUnmeasuredLatency);  // its ping failed
    EXPECT_EQ(fetchingSeen, (std::vector<bool>{true, false}));
    // Covers the writes to `fetching` and to `content`: setting either one directly from the SDK's
    // thread would fail here.
    for (const auto& writer : writers) EXPECT_EQ(writer, mainThread);

    // Done: the next refresh is accepted.
    h.model->refreshCities();
    // The second request is counted at once, although nobody answers it.
    EXPECT_EQ(h.inventory->measurements, 2);
}

// An account change during a refresh must end that refresh and ignore its late answer. A new one
// starts only if ping is on for the new account.
TEST(CitiesControllerModelTest, AccountChangeDropsTheRefreshItInterrupted) {
    for (const bool pingAfterChange : {true, false}) {
        SCOPED_TRACE(pingAfterChange ? "ping still on" : "ping off for the new account");
        CitiesHarness h;
        h.inventory->deferred = true;
        h.inventory->latencies = {{"101", 40}};
        h.showGermany();
        std::vector<bool> fetchingSeen;
        auto watch = h.model->fetching.observe([&](bool value) { fetchingSeen.push_back(value); });
        h.model->refreshCities();

        // The waiting request was already stamped with 40. The new value goes to the request made
        // after the change, so the number shown tells which answer was used.
        h.inventory->latencies = {{"101", 25}};
        // Stored before the notification is posted, because the model reads the preference while
        // handling it.
        h.preferences->setEnablePing(pingAfterChange);
        h.stores.center.post(CitiesControllerModel::kAccountChangedNotification);
        // The first true is the interrupted refresh, the false is its cancellation, and the last
        // true is the new refresh that starts when ping is still on.
        EXPECT_EQ(fetchingSeen, pingAfterChange ? (std::vector<bool>{true, false, true})
                                                : (std::vector<bool>{true, false}));
        EXPECT_EQ(h.model->sortDescriptors.get(),
                  pingAfterChange ? ServerSort::cityPingSet() : ServerSort::cityNameSet());

        // The late answer of the first refresh changes nothing.
        h.inventory->measure();
        h.queue->drain();
        // measure() releases the oldest request first, so this was the answer with 40. It must
        // neither reach the city nor end the newer refresh, which is why `fetching` stays true in
        // the first round.
        EXPECT_EQ(h.shown()[0]->latency, Server::kUnmeasuredLatency);
        EXPECT_EQ(h.model->fetching.get(), pingAfterChange);

        if (pingAfterChange) {
            // Now the second request is released, and its 25 is shown.
            h.inventory->measure();
            h.queue->drain();
            EXPECT_EQ(h.shown()[0]->latency, 25);
            EXPECT_FALSE(h.model->fetching.get());
        }
    }
}

// Each row gives the typed text, the P2P switch, the text kept in the search field and the ids
// left. Typing "MÜN!" loses the "!" and finds München and Münster; "mun" matches them too, without
// regard to case or umlaut, but the P2P switch leaves only 103. The double quote is taken out of
// the text while the apostrophe stays, and Berlin is still found.
TEST(CitiesControllerModelTest, SearchAndP2PFilterTable) {
    struct Case {
        std::string typed;
        bool p2p;
        std::string kept;
        Strings shown;
    };
    const std::vector<Case> cases = {
        {"", false, "", {"101", "102", "103"}},   {"", true, "", {"101", "103"}},
        {"MÜN!", false, "MÜN", {"102", "103"}},   {"mun", true, "mun", {"103"}},
        {"ber\"lin'", false, "berlin'", {"101"}}, {"paris", false, "paris", {}},
    };
    // One harness serves all rows, so every filter run has to start from the full list: the third
    // row finds 102 again after the second row filtered it out.
    CitiesHarness h;
    h.showGermany();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Entry 0 is the P2P filter, and filterFormat() must reflect its status afterwards.
        h.model->filterValue()[0].status = c.p2p;
        h.model->searchingValue.set(c.typed);
        h.model->filterContent();
        EXPECT_EQ(h.model->searchingValue.get(), c.kept);
        EXPECT_EQ(ids(h.shown()), c.shown);
        EXPECT_EQ(h.model->filterFormat(), c.p2p ? "(p2p == true)" : "");
    }

    h.model->contentWithCities.set(std::nullopt);
    // Without a full list the content becomes absent, unlike the "paris" row, where it is present
    // but empty.
    h.model->filterContent();
    EXPECT_FALSE(h.model->content.get());
}

// The row's type decides how the model dials: a city through City, the fastest server through
// SmartConnect, and a shortcut not at all. The search flag decides which interface is recorded.
TEST(CitiesControllerModelTest, ConnectTable) {
    struct Case {
        ServerType type;
        bool searching;
        std::size_t dials;
        // The default serves the City rows. The Shortcut row does not look at it, as it has no
        // dial to check.
        core::ConnectVia via = core::ConnectVia::City;
    };
    const std::vector<Case> cases = {
        {ServerType::City, true, 1},
        {ServerType::City, false, 1},
        {ServerType::FastestServer, false, 1, core::ConnectVia::SmartConnect},
        {ServerType::Shortcut, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CitiesHarness h;
        Server row = test::city("101", "Berlin", "DE");
        // Changed after construction, so the rows share id, name and country and differ in type
        // alone.
        row.type = c.type;
        h.model->connect(row, c.searching);
        h.queue->drain();

        // The request is posted even for the shortcut that dials nothing. It must also be the
        // latest post and carry a Server by value, or the any_cast below throws.
        ASSERT_EQ(h.requests(), 1u);
        EXPECT_EQ(std::any_cast<Server>(h.stores.posts.back().object).id, "101");
        ASSERT_EQ(h.engine->dials.size(), c.dials);
        if (c.dials == 1) {
            const auto& dial = h.engine->dials[0];
            EXPECT_EQ(dial.via, c.via);
            EXPECT_TRUE(dial.refuseIfConnected);
            if (c.type == ServerType::City) {
                EXPECT_EQ(dial.lastConnection.connectVia, core::ConnectVia::City);
            }
            EXPECT_EQ(dial.lastConnection.selectedInterface, c.searching
                                                                 ? core::SelectedInterface::Search
                                                                 : core::SelectedInterface::List);
            EXPECT_EQ(dial.lastConnection.selectedInterfaceScreen,
                      core::SelectedInterfaceScreen::Location);
            EXPECT_EQ(dial.lastConnection.connectionInitiatedBy, core::ConnectionInitiatedBy::User);
            EXPECT_EQ(dial.lastConnection.server.id, "101");
        }
        // The engine accepts here, so neither an alert nor a notice may appear.
        EXPECT_TRUE(h.alerts->shown.empty());
        EXPECT_EQ(h.screen->notices, 0);
    }
}

// Selecting WireGuard is the one difference from an ordinary city connect. It must stop the model
// before the request is posted, so the notice count is 1 while requests and dials stay at 0.
TEST(CitiesControllerModelTest, MissingSystemExtensionShowsTheNoticeInstead) {
    CitiesHarness h;
    h.preferences->setSelectedProtocol(core::PreservedPreferences::VPNProtocol::WireGuard);
    h.model->connect(test::city("101", "Berlin", "DE"), false);
    h.queue->drain();
    EXPECT_EQ(h.screen->notices, 1);
    EXPECT_EQ(h.requests(), 0u);
    EXPECT_TRUE(h.engine->dials.empty());
}

// Maps each engine error code to the alert it raises. Code 1234 stands for the codes without an
// alert, which must pass silently. Connecting with the search flag set is what puts "Search" into
// the two location alerts.
TEST(CitiesControllerModelTest, RefusalCodesRaiseTheirAlertTable) {
    struct Case {
        long code;
        Strings alerts;
    };
    const std::vector<Case> cases = {
        {998, {"noSubscription"}},
        {701, {"userExpired 0"}},
        {533, {"userDisabled"}},
        {999, {"passwordChanged Cities"}},
        {-1001, {"changeOfConnection 101 City Search Location"}},
        {-1002, {"sameLocation Berlin City Search Location"}},
        {1234, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CitiesHarness h;
        // Set before connecting, because the engine completes inside the call. The alert still
        // waits for the drain, which the check before it proves.
        h.engine->refusal = c.code;
        h.model->connect(test::city("101", "Berlin", "DE"), true);
        EXPECT_TRUE(h.alerts->shown.empty());  // raised from the main queue
        h.queue->drain();
        EXPECT_EQ(h.alerts->shown, c.alerts);
    }
}

// Favourite updates come as notifications whose payload can be any type, so the model has to check
// both the type and whether the city is on screen.
TEST(CitiesControllerModelTest, FavouriteNotificationsTouchOnlyShownCities) {
    CitiesHarness h;
    h.showGermany();
    const auto post = [&](std::any object) {
        h.stores.center.post(FavoritesStore::kFavoritesUpdated, std::move(object));
    };
    // Neither a city that is not shown nor a payload of another type may mark or reload a row.
    post(FavoritesUpdate{true, test::city("201", "Paris", "FR"), {}});
    post(std::string("not an update"));
    for (const auto& city : h.shown()) EXPECT_FALSE(city->favorite);
    EXPECT_TRUE(h.screen->rows.empty());

    // A shown city is marked in place and its row alone is reloaded.
    post(FavoritesUpdate{true, test::city("102", "München", "DE"), {}});
    EXPECT_TRUE(h.shown()[1]->favorite);
    EXPECT_EQ(h.screen->rows, (Strings{"102"}));

    // The update for 102 was posted but not saved through the store, so refreshing from the
    // preferences clears the mark, with one full reload instead of a row reload.
    h.stores.center.post(CitiesControllerModel::kPreferencesRefreshedNotification);
    EXPECT_FALSE(h.shown()[1]->favorite);
    EXPECT_EQ(h.screen->reloads, 1);
}

// Runs the switch in both directions, checking the sort set before and after it.
TEST(CitiesControllerModelTest, SortSetFollowsThePingPreference) {
    for (const bool ping : {true, false}) {
        SCOPED_TRACE(ping);
        CitiesHarness h(ping);
        // The cities are needed for the last check, since a refresh without content is refused.
        h.showGermany();
        EXPECT_EQ(h.model->enablePing.get(), ping);
        EXPECT_EQ(h.model->sortDescriptors.get(),
                  ping ? ServerSort::cityPingSet() : ServerSort::cityNameSet());

        h.preferences->setEnablePing(!ping);
        // The notification carries no value, so the model reads the preference that was stored
        // just before.
        h.stores.center.post(CitiesControllerModel::kEnablePingChangedNotification);
        EXPECT_EQ(h.model->enablePing.get(), !ping);
        EXPECT_EQ(h.model->sortDescriptors.get(),
                  ping ? ServerSort::cityNameSet() : ServerSort::cityPingSet());
        EXPECT_EQ(h.inventory->measurements, ping ? 0 : 1);  // switched on: pings measured
    }
}

// Viewing is tracked only once the country name is known: the first call comes before
// showGermany() sets it and must leave no event, the second leaves exactly one.
TEST(CitiesControllerModelTest, TracksCitiesViewedWithTheCountryName) {
    CitiesHarness h;
    h.model->trackCitiesViewed();
    EXPECT_TRUE(h.tracker->events.empty());

    h.showGermany();
    h.model->trackCitiesViewed();
    ASSERT_EQ(h.tracker->events.size(), 1u);
    EXPECT_EQ(h.tracker->events[0].first, Event::appCitiesViewed);
    EXPECT_EQ(h.tracker->events[0].second, (nlohmann::json{{"country", "Germany"}}));
}

}  // namespace
}  // namespace qox::catalogue
