/*
 * Drives InitialModel, which decides at launch what the user is shown and whether to connect,
 * through a fixture of recording fakes. Input goes in as notifications on the fixture's center, as
 * stored preferences or as direct calls. Results are read from the delegate's statuses, the
 * engine's calls, the request records and the alerts shown. Timers and the main queue stand still
 * until a test advances or drains them, so deferred work happens at a moment the test picks.
 * Settings that creation reads must be stored before make() is called.
 */
#include "launch_fakes.h"
#include "store_test_support.h"

#include "catalogue/connection_request.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/manual_main_queue.h"
#include "ui/kit/fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace qox::launch {
namespace {

using Kind = InitialModel::Status::Kind;
using catalogue::Server;
using catalogue::ServerType;
using namespace std::chrono_literals;

constexpr const char* kRunning = "2.5.0";  // the fixture bundle's short version

// A model over stores in a temp folder, a recording engine and requests, fake timers and a
// manual main queue (the test thread is the main thread).
class InitialModelTest : public ::testing::Test {
  public:
    InitialModelTest() {
        // The backend is shared by the whole process, so it is installed before a model exists and
        // taken out again in the destructor.
        platform::MainQueue::setBackend(mainQueue);
        alerts.presenter = presenter;
        alerts.center = &stores.center;
    }
    ~InitialModelTest() override {
        // The model goes first, while the queue, the center and the stores it was given are still
        // in place.
        model.reset();
        platform::MainQueue::setBackend(nullptr);
    }

    // Builds a model from what the members hold now and keeps it in model. The delegate is
    // attached after create returns, so it does not hear of anything reported during creation; the
    // tests read the effects of creation from steps and requests instead.
    std::shared_ptr<InitialModel> make() {
        InitialModel::Services services;
        // The model gets an AppPreferences object of its own. Tests that write through
        // stores.appPreferences() after make() still reach it, because both work on the same
        // underlying defaults.
        services.appPreferences = std::make_shared<core::AppPreferences>(stores.appPreferences());
        services.preference = preferences;
        services.user = stores.user();
        services.engine = engine;
        services.requests = requests;
        services.timers = timers;
        services.alerts = alerts;
        // The three callbacks write to one list, so a test can check their order as well as their
        // number.
        services.restoreTokens = [this] { steps.push_back("restoreTokens"); };
        services.signOut = [this] { steps.push_back("signOut"); };
        services.registerValueTransformers = [this] { steps.push_back("transformers"); };
        services.runningVersion = kRunning;
        // The version that checkDataStoreVersion compares with the stored one.
        services.bundleDataStoreVersion = 3;
        services.center = &stores.center;
        model = InitialModel::create(std::move(services));
        model->setDelegate(&delegate);
        return model;
    }

    // Stores an update record. The update is mandatory for running versions up to forcedTill; an
    // empty string there means that no bound was named.
    void storeUpdate(const std::string& available, const std::string& forcedTill) {
        stores.appPreferences().setUpdateAvailable(
            core::AppPreferences::UpdateAvailable{available, forcedTill, "https://notes", "dl"});
    }

    // The id also serves as the country code, and the engine fake writes its calls as type and id,
    // so location("de", ServerType::Country) shows up as "country:de".
    static Server location(const std::string& id, ServerType type) {
        return Server(id, "Name " + id, type, id);
    }

    // Declared first and so destroyed last: the alerts and the model's services hold pointers to
    // its center.
    core::store_test::StoreFixture stores;
    std::shared_ptr<platform::ManualMainQueue> mainQueue =
        std::make_shared<platform::ManualMainQueue>();
    // Has to stand above timers, which is built from it; members are initialised in the order of
    // their declaration.
    platform::FakeClock clock;
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(clock);
    std::shared_ptr<RecordingLaunchEngine> engine = std::make_shared<RecordingLaunchEngine>();
    std::shared_ptr<RecordingLaunchRequests> requests = std::make_shared<RecordingLaunchRequests>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    kit::AlertContext alerts;
    RecordingInitialDelegate delegate;
    std::vector<std::string> steps;
    std::shared_ptr<InitialModel> model;
};

TEST(ForceUpdateRequired, ComparesDigitRunsAsNumbersAndNeverForcesWithoutABound) {
    struct Case {
        const char* available;
        const char* forcedTill;
        const char* running;
        // Three answers: nullopt when there is no newer version, true when the newer one is
        // mandatory, false when it is optional.
        std::optional<bool> expected;
    };
    // The update must be newer than the running version before the bound matters: 1.8 with a bound
    // of 9.9 still gives nullopt for a running 1.9. Runs of digits compare as numbers, so 1.10 is
    // above 1.9 although it sorts below it as text.
    const Case cases[] = {
        {"1.10", "1.10", "1.9", true},  // 1.10 is newer than 1.9, and the bound reaches it
        {"1.10", "1.9", "1.9", true},   // bound equal to the running version
        {"1.10", "1.8", "1.9", false},  // bound below the running version
        {"1.10", "", "1.9", false},     // no bound named: never mandatory
        {"1.10.0", "", "1.9.9", false},
        {"2.0", "2.0", "2.0", std::nullopt},   // same version: no update
        {"1.8", "9.9", "1.9", std::nullopt},   // older
        {"1.09", "1.9", "1.9", std::nullopt},  // leading zeros do not make it newer
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InitialModel::forceUpdateRequired(c.available, c.forcedTill, c.running),
                  c.expected)
            << c.available << " / " << c.forcedTill << " / " << c.running;
    }
}

TEST_F(InitialModelTest, CreationRestoresTokensChecksSilentlyAndAsksForTheProfileOnlyWhenSignedIn) {
    make();
    // The order counts too: the tokens are restored before the transformers are registered.
    EXPECT_EQ(steps, (std::vector<std::string>{"restoreTokens", "transformers"}));
    // One check was made, and it was a silent one.
    EXPECT_EQ(requests->updateChecks, std::vector<bool>{true});
    EXPECT_EQ(requests->profileRequests, 0);

    // The first model is dropped before the sign-in, so the request counted below can only come
    // from creating the second.
    model.reset();
    stores.user()->setLoggedIn(true);
    make();
    EXPECT_EQ(requests->profileRequests, 1);
}

TEST_F(InitialModelTest, UpdateRepliesPickTheReport) {
    struct Case {
        const char* label;
        const char* version;
        bool silent;
        bool automaticChecks;
        int status;
        std::optional<Kind> expected;
    };
    // The running version is 2.5.0. An equal version is reported to a user who asked and not to a
    // silent check. A newer one is reported if the user asked or automatic checks are on, and the
    // engine's status changes nothing. In the last row 2.10 is newer because 10 is above 5.
    const Case cases[] = {
        {"same version, silent", kRunning, true, true, 0, std::nullopt},
        {"same version, asked", kRunning, false, true, 0, Kind::AppUptoDate},
        {"newer, asked", "2.6.0", false, false, 0, Kind::UpdateAvailable},
        {"newer, silent, automatic on", "2.6.0", true, true, 0, Kind::UpdateAvailable},
        // No bound in the reply: a silent check with automatic checks off stays quiet, even
        // while disconnected, instead of forcing the update screen.
        {"newer, silent, automatic off", "2.6.0", true, false, 0, std::nullopt},
        {"newer, silent, connected", "2.6.0", true, true, 3, Kind::UpdateAvailable},
        {"newer, asked, connecting", "2.10", false, false, 2, Kind::UpdateAvailable},
    };
    make();
    for (const auto& c : cases) {
        delegate.statuses.clear();
        preferences->setAutomaticallyCheckForUpdate(c.automaticChecks);
        engine->status = c.status;
        CheckUpdateVersionModel reply{"mac", c.version, "https://notes", std::nullopt};
        // The notice is handled within post, so the delegate can be read straight away without
        // draining the main queue.
        stores.center.post(
            InitialModel::kVersionCheckApiResponded,
            std::map<std::string, std::any>{{"silent", c.silent}, {"version", reply}});
        if (!c.expected) {
            EXPECT_TRUE(delegate.statuses.empty()) << c.label;
            continue;
        }
        // Stops here if the count is wrong, since the lines below index into the list.
        ASSERT_EQ(delegate.statuses.size(), 1u) << c.label;
        EXPECT_EQ(delegate.statuses[0].kind, *c.expected) << c.label;
        if (*c.expected == Kind::UpdateAvailable) {
            EXPECT_EQ(delegate.statuses[0].version, c.version) << c.label;
            EXPECT_EQ(delegate.statuses[0].releaseNote, "https://notes") << c.label;
            EXPECT_EQ(delegate.statuses[0].downloadUrl, "") << c.label;  // none in the reply
        }
    }
}

TEST_F(InitialModelTest, MalformedUpdateNoticesAreIgnored) {
    make();
    // 9.0 is newer than the running 2.5.0, so a well-formed notice with silent set to false would
    // be reported.
    CheckUpdateVersionModel reply{"mac", "9.0", "n", std::nullopt};
    // In turn: no object, an object that is no dictionary, silent missing, silent as an int, and
    // version as a string. The types have to match exactly; the number 1 does not pass for true.
    const std::any objects[] = {
        std::any(),
        std::any(std::string("not a dictionary")),
        std::any(std::map<std::string, std::any>{{"version", reply}}),
        std::any(std::map<std::string, std::any>{{"silent", 1}, {"version", reply}}),
        std::any(
            std::map<std::string, std::any>{{"silent", false}, {"version", std::string("9.0")}}),
    };
    for (const auto& object : objects) {
        stores.center.post(InitialModel::kVersionCheckApiResponded, object);
    }
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(InitialModelTest, VpnStatesReportFromTheStoredUpdateRecord) {
    using Report = LaunchEngine::StateReport;
    struct Case {
        const char* label;
        std::optional<std::pair<const char*, const char*>> stored;  // available, forced-until
        Report report;
        std::optional<Kind> expected;
    };
    // Measured against the running 2.5.0, a record of 2.6 with bound 2.6 is mandatory, while a
    // bound of 2.4 or none makes it optional. A mandatory update forces its screen when the
    // connection fails or is ended by hand, but not when it merely drops, and a connection that
    // succeeds still reports LoggedIn. An optional one is offered after a failure and stays quiet
    // while connected.
    const Case cases[] = {
        {"nothing stored",
         std::nullopt,
         {LaunchEngine::kStateUnableToConnect, false},
         std::nullopt},
        {"mandatory, connected",
         std::pair{"2.6", "2.6"},
         {LaunchEngine::kStateConnected, false},
         Kind::LoggedIn},
        {"mandatory, unable",
         std::pair{"2.6", "2.6"},
         {LaunchEngine::kStateUnableToConnect, false},
         Kind::ForceUpdateAvailable},
        {"mandatory, manual end",
         std::pair{"2.6", "2.6"},
         {LaunchEngine::kStateDisconnected, true},
         Kind::ForceUpdateAvailable},
        {"mandatory, dropped",
         std::pair{"2.6", "2.6"},
         {LaunchEngine::kStateDisconnected, false},
         std::nullopt},
        {"optional, unable",
         std::pair{"2.6", ""},
         {LaunchEngine::kStateUnableToConnect, false},
         Kind::UpdateAvailable},
        {"updated but not latest",
         std::pair{"2.6", "2.4"},
         {LaunchEngine::kStateUnableToConnect, false},
         Kind::UpdateAvailable},
        {"optional, connected",
         std::pair{"2.6", ""},
         {LaunchEngine::kStateConnected, false},
         std::nullopt},
    };
    make();
    for (const auto& c : cases) {
        delegate.statuses.clear();
        if (c.stored) {
            storeUpdate(c.stored->first, c.stored->second);
        } else {
            // Removes the record of an earlier row, so the row with nothing stored does not depend
            // on its place in the table.
            stores.appPreferences().setUpdateAvailable(std::nullopt);
        }
        stores.center.post(InitialModel::kVPNStateNotification, c.report);
        mainQueue->drain();
        if (!c.expected) {
            EXPECT_TRUE(delegate.statuses.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(delegate.statuses.size(), 1u) << c.label;
        EXPECT_EQ(delegate.statuses[0].kind, *c.expected) << c.label;
    }
    delegate.statuses.clear();
    stores.center.post(InitialModel::kVPNStateNotification, std::string("not a report"));
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(InitialModelTest, SignInChangesAndTheDashboardFlag) {
    make();
    stores.user()->setLoggedIn(true);
    stores.center.post(InitialModel::kShowDashboard, true);
    stores.user()->setLoggedIn(false);
    stores.center.post(core::User::kLoggedInChanged, std::string("no Bool"));
    // Four events, two reports: the dashboard notice sets the flag read below without a status,
    // and a sign-in notice whose object is no bool is ignored.
    ASSERT_EQ(delegate.statuses.size(), 2u);
    EXPECT_EQ(delegate.statuses[0].kind, Kind::LoggedIn);
    EXPECT_EQ(delegate.statuses[1].kind, Kind::LoggedOut);
    EXPECT_TRUE(model->showDashboard());
}

TEST_F(InitialModelTest,
       SdkReadyFromAnotherThreadRunsOnTheMainQueueAndAutoConnectsThreeSecondsLater) {
    // Auto-connect needs both the switch and a server to go to.
    preferences->setReconnectOnLaunch(true);
    stores.appPreferences().setRecommendedServer<Server>(location("de", ServerType::Country));
    make();
    // The engine is already connected and this run did not ask for it, so the model has to
    // disconnect first.
    engine->status = 3;
    std::thread sdkThread([this] { stores.center.post(InitialModel::kVPNSDKInitialized); });
    // Joining makes sure the post has returned, so the empty list below means the work was
    // deferred and not merely late.
    sdkThread.join();
    EXPECT_TRUE(engine->calls.empty());  // nothing ran on the SDK's thread
    mainQueue->drain();
    EXPECT_EQ(engine->calls, std::vector<std::string>{"disconnect"});

    // The disconnect has taken effect by now. A connection still in progress when the timer fires
    // would make auto-connect do nothing.
    engine->status = 0;
    // One millisecond short of three seconds nothing has happened yet; the next advance completes
    // the 3000 ms.
    timers->advance(2999ms);
    EXPECT_EQ(engine->calls.size(), 1u);
    timers->advance(1ms);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"disconnect", "country:de"}));
    ASSERT_EQ(engine->records.size(), 1u);
    // The record tells an automatic connection from one the user started, and which list its
    // server came from.
    EXPECT_EQ(engine->records[0].connectionInitiatedBy,
              core::ConnectionInitiatedBy::AutoConnectOnLaunch);
    EXPECT_EQ(engine->records[0].selectedInterface, core::SelectedInterface::Recommended);
    // Besides calling the engine, auto-connect announces the request on the notification center.
    const auto names = stores.postedNames();
    EXPECT_NE(std::find(names.begin(), names.end(),
                        catalogue::ConnectionRequest::kConnectionRequestedNotification),
              names.end());
}

// A set-up rerun after sign-in reports ready late: the connection the user started meanwhile
// stays, while one found without a request of this run is still dropped.
TEST_F(InitialModelTest, SdkReadyDropsOnlyAConnectionThisRunDidNotAskFor) {
    make();
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested);
        engine->calls.clear();
        // The status is 2, connecting, in both rounds, so the requested flag alone decides. The
        // timers are not advanced, which keeps a later auto-connect out of the calls.
        engine->status = 2;
        engine->requested = requested;
        stores.center.post(InitialModel::kVPNSDKInitialized);
        mainQueue->drain();
        EXPECT_EQ(engine->calls,
                  requested ? std::vector<std::string>{} : std::vector<std::string>{"disconnect"});
    }
}

TEST_F(InitialModelTest, AutoConnectBranches) {
    using Via = core::PreservedPreferences::AutoConnectVia;
    struct Case {
        const char* label;
        bool reconnectOnLaunch;
        Via via;
        int status;
        bool mandatoryUpdate;
        // Runs after the resets at the top of the loop and writes the servers that its row needs.
        std::function<void(InitialModelTest&)> arrange;
        std::vector<std::string> expected;
    };
    // Returns a function that stores a recommended server of the given type. The type is captured
    // by copy, because the returned function runs much later, inside the loop.
    auto recommended = [](ServerType type) {
        return [type](InitialModelTest& t) {
            t.stores.appPreferences().setRecommendedServer<Server>(location("r", type));
        };
    };
    // The first three rows have a server ready and still expect no call: the switch, a pending
    // mandatory update and a connection in progress each stop auto-connect. In the other rows via
    // picks the source of the server and the server's type picks the engine call. With no
    // recommended server stored, the list is refreshed instead of connecting.
    const Case cases[] = {
        {"switch off", false, Via::AutoSelect, 0, false, recommended(ServerType::Country), {}},
        {"mandatory update pending",
         true,
         Via::AutoSelect,
         0,
         true,
         recommended(ServerType::Country),
         {}},
        {"already connecting",
         true,
         Via::Recommended,
         2,
         false,
         recommended(ServerType::Country),
         {}},
        {"recommended country",
         true,
         Via::Recommended,
         0,
         false,
         recommended(ServerType::Country),
         {"country:r"}},
        {"recommended fastest: smart connect",
         true,
         Via::AutoSelect,
         0,
         false,
         recommended(ServerType::FastestServer),
         {"fastest:r"}},
        {"no recommended: refresh",
         true,
         Via::AutoSelect,
         0,
         false,
         [](InitialModelTest&) {},
         {"refreshRecommended"}},
        {"last connected, no recents",
         true,
         Via::LastConnected,
         0,
         false,
         [](InitialModelTest&) {},
         {}},
        {"last connected",
         true,
         Via::LastConnected,
         0,
         false,
         [](InitialModelTest& t) {
             // The front of the list is taken as the last connected server, so c1 is used and x is
             // not.
             t.preferences->setRecents<Server>(
                 {location("c1", ServerType::City), location("x", ServerType::Country)});
         },
         {"city:c1"}},
        {"last connected, a quick connect",
         true,
         Via::LastConnected,
         0,
         false,
         [](InitialModelTest& t) {
             t.preferences->setRecents<Server>({location("q", ServerType::FastestServer)});
         },
         {"fastest:q"}},
        {"last connected, a shortcut: announced only",
         true,
         Via::LastConnected,
         0,
         false,
         [](InitialModelTest& t) {
             t.preferences->setRecents<Server>({location("s", ServerType::Shortcut)});
         },
         {}},
        {"location, none stored", true, Via::Location, 0, false, [](InitialModelTest&) {}, {}},
        {"location, dedicated",
         true,
         Via::Location,
         0,
         false,
         [](InitialModelTest& t) {
             t.preferences->setAutoConnectServer<Server>(location("ip", ServerType::DedicatedIp));
         },
         {"dedicated:ip"}},
    };
    // One model serves all rows, so checkForAutoConnect has to read the settings when it is called
    // and not at creation.
    make();
    for (const auto& c : cases) {
        // Recents and the auto-connect server are not reset here. The rows that expect none stored
        // therefore have to stand before the rows that store one.
        stores.defaults->removeObject(core::AppPreferences::kRecommendedServerKey);
        stores.appPreferences().setUpdateAvailable(std::nullopt);
        engine->calls.clear();
        preferences->setReconnectOnLaunch(c.reconnectOnLaunch);
        preferences->setAutoConnectVia(c.via);
        engine->status = c.status;
        // Both 3.0 values lie above the running 2.5.0, which makes this update mandatory.
        if (c.mandatoryUpdate) storeUpdate("3.0", "3.0");
        c.arrange(*this);
        // Called directly, without the three-second wait that follows the SDK's ready notice.
        model->checkForAutoConnect();
        EXPECT_EQ(engine->calls, c.expected) << c.label;
    }
}

TEST_F(InitialModelTest, RefusedAutoConnectShowsTheAccountAlert) {
    // A null text marks a code that shows no alert, and the loop reads the text for that alone:
    // 998, 701 and 533 expect one alert and 42 expects none.
    const std::pair<long, const char*> cases[] = {
        {998, "no.subscription"}, {701, "user.expire.popup.title"}, {533, ""}, {42, nullptr}};
    preferences->setReconnectOnLaunch(true);
    // The refusal comes from the engine's connect call, so there has to be a server for the model
    // to try.
    stores.appPreferences().setRecommendedServer<Server>(location("de", ServerType::Country));
    make();
    for (const auto& [code, informative] : cases) {
        presenter->shown.clear();
        engine->connectError = Error{"UserStatus", code, "refused"};
        model->checkForAutoConnect();
        EXPECT_EQ(presenter->shown.size(), informative ? 1u : 0u) << code;
    }
}

TEST_F(InitialModelTest, DataStoreCheckSignsOutOncePerChange) {
    make();
    EXPECT_FALSE(model->checkDataStoreVersion());  // first run stores the bundle's value
    // The stored 2 differs from the bundle's 3, so the next check signs out, returns true and
    // stores 3. The check after it finds 3 on both sides and returns false.
    stores.appPreferences().setDataStoreVersion(2);
    EXPECT_TRUE(model->checkDataStoreVersion());
    EXPECT_FALSE(model->checkDataStoreVersion());
    // One sign-out over three checks: storing the value on the first run does not count as a
    // change.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "signOut"), 1);
    EXPECT_EQ(stores.appPreferences().dataStoreVersion(), 3);
}

TEST_F(InitialModelTest, AccountSwitchStoresTheDedicatedServerOrTheError) {
    // Stored before the account notice is posted, because the query is built from this name.
    stores.defaults->set("UserPreferences.vpnUsername", std::string("vpnuser"));
    make();
    stores.center.post(InitialModel::kVPNAccountDidChange);
    ASSERT_EQ(requests->dedicatedQueries.size(), 1u);
    // The eight characters are "vpnuser" and the slash after it; the rest of the query is left
    // open.
    EXPECT_EQ(requests->dedicatedQueries[0].substr(0, 8), "vpnuser/");

    // The test plays the server by calling the kept reply callback. A failed reply leaves its
    // error in the preferences for later use.
    requests->dedicatedReply(Error{"QoxVPNError", 5, "bad reply"});
    EXPECT_TRUE(stores.defaults->hasKey(preferences->key("dedicatedIpApiError")));

    struct Case {
        Result<std::string> country;
        std::string expectedName;
    };
    // The name comes from the engine's country lookup. When that yields an empty string, the host
    // name from the reply takes its place.
    const Case cases[] = {{std::string("Germany"), "Germany"}, {std::string(""), "ip.host"}};
    for (const auto& c : cases) {
        engine->countryName = c.country;
        auto detail = DedicatedIpResponseModel::decode(
            {{"dedicated_ip_detail",
              {{"ip", "10.0.0.1"}, {"host", "ip.host"}, {"country_iso", "de"}}}});
        // The handler accepts errors as well, so a failed decode has to stop the test here rather
        // than be stored as an error.
        ASSERT_TRUE(detail.ok());
        model->handleDedicatedIPResponse(detail);
        const auto stored = preferences->dedicatedServer<Server>();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->name, c.expectedName);
        EXPECT_EQ(stored->type, ServerType::DedicatedIp);
        EXPECT_EQ(stored->ip, "10.0.0.1");
        // The error kept from the failed reply above is removed by the first good one.
        EXPECT_FALSE(stores.defaults->hasKey(preferences->key("dedicatedIpApiError")));
    }
    // A reply missing a key never decodes.
    EXPECT_FALSE(DedicatedIpResponseModel::decode(
                     {{"dedicated_ip_detail", {{"ip", "10.0.0.1"}, {"host", "h"}}}})
                     .ok());
}

}  // namespace
}  // namespace qox::launch
