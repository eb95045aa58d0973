/*
 * Runs the app's launch, wake, quit, update check, sign-out and menu actions without a real
 * tunnel, window or clock. The fixtures hand the code under test real stores from StoreFixture
 * together with fakes that record what they are asked. A test sets the stores and the engine's
 * status, triggers a step, then posts a state report, answers an alert or advances the timers, and
 * reads the recordings. Two fixtures replace the process-wide main queue and put it back when they
 * are destroyed. The sign-out tests also read the defaults file on disk, because the order of
 * writes matters there.
 */
#include "../platform/log_capture.h"
#include "launch_fakes.h"
#include "store_test_support.h"

#include "app/app_delegate.h"
#include "app/qox_vpn_service.h"
#include "app/status_menu_options_handler.h"
#include "core/analytics_client_tracking.h"
#include "core/user_defaults_records.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"
#include "platform/manual_main_queue.h"
#include "ui/kit/fakes.h"

#include "../platform/log_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include <map>

namespace qox::app {
namespace {

using launch::LaunchEngine;
using launch::RecordingLaunchEngine;
using namespace std::chrono_literals;

constexpr const char* kAppId = "com.qox.vpn.mac";
constexpr const char* kLauncherId = "com.qox.vpn.mac.launcher";

// The launch sequence over stores in a temp folder and the platform fakes.
class AppDelegateTest : public ::testing::Test {
  protected:
    // The backend is shared by the whole process, so it is set before a test can make a delegate
    // and cleared again in the destructor.
    AppDelegateTest() { platform::MainQueue::setBackend(mainQueue); }
    ~AppDelegateTest() override {
        // The delegate goes first, while the manual queue is still installed, so that nothing it
        // does on its way out meets a missing backend.
        delegate.reset();
        platform::MainQueue::setBackend(nullptr);
    }

    // Builds a delegate from the fixture's current fields and drops the fixture's hold on the
    // previous one. The wait, the sleep assertion and the shared fakes are copied in here, so a
    // test must set them before calling this. Stores and fakes survive from one call to the next,
    // which lets a second call stand for the next launch.
    std::shared_ptr<AppDelegate> make() {
        AppDelegate::Services s;
        s.engine = engine;
        s.makeEventTracker = [this] {
            return std::make_shared<core::EventTracker>(
                std::make_shared<core::AnalyticsClientTracking>(analytics), stores.defaults,
                "PRODUCTION", "GroupA", nullptr);
        };
        s.defaults = stores.defaults;
        s.makeUser = [this] { return stores.user(); };
        s.makePreferences = [this] {
            return std::make_shared<core::PreservedPreferences>(stores.preserved());
        };
        s.appManager = std::make_shared<api::AppManager>(stores.defaults, stores.appKeychain);
        s.workspace = workspace;
        s.distributed = distributed;
        s.loginItem = loginItem;
        s.sleepWatcher = sleepWatcher;
        s.timers = timers;
        s.presenter = presenter;
        // A fixed time, 1000.25 seconds, so that a launch time can be computed exactly.
        s.referenceDateNow = [] { return 1000.25; };
        // The wake test looks for this identifier to tell that a new attempt was made.
        s.newConnectionIdentifier = [] { return std::string("789.5"); };
        // Answers at once with one country and counts the calls, so a test can tell a skipped
        // fetch from one that was made.
        s.fetchCountries = [this](auto delivered) {
            ++countryFetches;
            delivered({sdk::Country{}});
        };
        s.versionWithBuild = "2.5.0 (7)";
        s.applicationBundleIdentifier = kAppId;
        s.launcherBundleIdentifier = kLauncherId;
        s.center = &stores.center;
        s.holdSleepAssertion = holdSleepAssertion;
        s.releaseSleepAssertion = [this] { ++sleepReleases; };
        s.helperReplyWait = helperReplyWait;
        delegate = std::make_shared<AppDelegate>(std::move(s));
        return delegate;
    }

    // Keeps the order of sending and any repeats, so callers can count a name.
    std::vector<std::string> trackedEvents() const {
        std::vector<std::string> names;
        for (const auto& call : analytics->tracked()) names.push_back(call["event"]);
        return names;
    }

    // Declared first, so it is destroyed last and outlives the objects below that use its stores.
    core::store_test::StoreFixture stores;
    std::shared_ptr<platform::ManualMainQueue> mainQueue =
        std::make_shared<platform::ManualMainQueue>();
    // Must stay above the timers, which are initialised from it.
    platform::FakeClock clock;
    std::shared_ptr<platform::FakeTimerScheduler> timers =
        std::make_shared<platform::FakeTimerScheduler>(clock);
    std::shared_ptr<RecordingLaunchEngine> engine = std::make_shared<RecordingLaunchEngine>();
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics =
        std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeDistributedNotificationCenter> distributed =
        std::make_shared<platform::FakeDistributedNotificationCenter>();
    std::shared_ptr<platform::FakeLoginItem> loginItem =
        std::make_shared<platform::FakeLoginItem>();
    std::shared_ptr<platform::FakeSleepWatcher> sleepWatcher =
        std::make_shared<platform::FakeSleepWatcher>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::function<Status()> holdSleepAssertion;
    int sleepReleases = 0;
    // Twice this is no longer than the tunnel's limit, unless a test says otherwise.
    std::chrono::milliseconds helperReplyWait = 5s;
    std::shared_ptr<AppDelegate> delegate;
    int countryFetches = 0;
};

TEST_F(AppDelegateTest, LaunchSetsUpTheSdkAndSendsTheLaunchTimeInMilliseconds) {
    setLaunchStartTime(1000.0);
    make()->applicationDidFinishLaunching();
    EXPECT_EQ(engine->calls, std::vector<std::string>{"initializeSDK"});
    const auto tracked = analytics->tracked();
    ASSERT_FALSE(tracked.empty());
    EXPECT_EQ(tracked[0]["event"], "app_launched");
    EXPECT_DOUBLE_EQ(tracked[0]["properties"]["launch_time"].get<double>(), 250.0);
}

// An update is reported only when a different version was stored before. A first start, with
// nothing stored, and a start of the same version both just leave the current version behind. The
// read-notifications flag follows the same condition.
TEST_F(AppDelegateTest, VersionChangesAreRecordedOnce) {
    struct Case {
        std::optional<std::string> stored;
        bool expectEvent;
    };
    const Case cases[] = {{std::nullopt, false}, {"2.5.0 (7)", false}, {"2.4.0 (6)", true}};
    for (const auto& c : cases) {
        // Both keys are cleared because the cases share one store: the version written by one case
        // would otherwise be the stored version of the next.
        stores.defaults->removeObject(AppDelegate::kVersionKey);
        stores.defaults->removeObject(AppDelegate::kReadNotificationsKey);
        if (c.stored) stores.defaults->set(AppDelegate::kVersionKey, *c.stored);
        // Replaced before make(), whose tracker uses it, so that the count covers this launch
        // alone.
        analytics = std::make_shared<platform::RecordingAnalyticsClient>();
        make()->applicationDidFinishLaunching();
        const auto events = trackedEvents();
        const bool updated = std::count(events.begin(), events.end(), "app_updated") == 1;
        EXPECT_EQ(updated, c.expectEvent) << c.stored.value_or("none");
        EXPECT_EQ(stores.defaults->boolForKey(AppDelegate::kReadNotificationsKey), c.expectEvent);
        EXPECT_EQ(stores.defaults->stringForKey(AppDelegate::kVersionKey), "2.5.0 (7)");
        if (c.expectEvent) {
            const auto tracked = analytics->tracked();
            EXPECT_EQ(tracked.back()["properties"],
                      (nlohmann::json{{"from", "2.4.0 (6)"}, {"to", "2.5.0 (7)"}}));
        }
    }
}

TEST_F(AppDelegateTest, LauncherIsToldToQuitOnlyWhenItsNameIsOwned) {
    make()->applicationDidFinishLaunching();
    EXPECT_TRUE(distributed->posts().empty());
    // The workspace fake reports the launcher as running from here on. The first launch posted
    // nothing, so the single post afterwards belongs to the second.
    workspace->runningNames.insert(kLauncherId);
    make()->applicationDidFinishLaunching();
    ASSERT_EQ(distributed->posts().size(), 1u);
    EXPECT_EQ(distributed->posts()[0],
              (platform::FakeDistributedNotificationCenter::Post{"killQoxVPNLauncher", kAppId}));
}

// The same login item goes through on, off and on again, so the launch has to remove an existing
// entry as well as add a missing one.
TEST_F(AppDelegateTest, LoginItemFollowsLaunchAtLogin) {
    for (bool launchOnStartUp : {true, false, true}) {
        stores.preserved().setLaunchOnStartUp(launchOnStartUp);
        make()->applicationDidFinishLaunching();
        EXPECT_EQ(loginItem->isEnabled(kLauncherId), launchOnStartUp);
    }
}

// Shows that the stored choice alone decides whether the assertion is requested. A refusal is one
// attempt per launch and does not change the stored value.
TEST_F(AppDelegateTest, AStoredPreventSleepIsHeldAgainAtLaunch) {
    struct Case {
        bool stored;
        bool granted;
        int holds;
    };
    for (const Case c : {Case{true, true, 1}, Case{false, true, 0}, Case{true, false, 1}}) {
        stores.preserved().setPreventSleep(c.stored);
        int holds = 0;
        holdSleepAssertion = [&holds, granted = c.granted]() -> Status {
            ++holds;
            if (granted) return success();
            return Error{"power", 1, "refused"};
        };
        make()->applicationDidFinishLaunching();
        EXPECT_EQ(holds, c.holds) << c.stored << c.granted;
        // A refused lock keeps the user's choice: the next launch tries again.
        EXPECT_EQ(stores.preserved().preventSleep(), c.stored);
    }

    // A reset that keeps the choice keeps the lock; one that clears it (sign-out) lets it go.
    stores.center.post(core::PreservedPreferences::kPreferencesRefreshed);
    // The drain runs whatever the post left in the main queue, so the count below is not read too
    // early.
    mainQueue->drain();
    EXPECT_EQ(sleepReleases, 0);
    // Posting alone released nothing above. Only with the stored choice cleared does the same
    // notification lead to a release.
    stores.preserved().setPreventSleep(false);
    stores.center.post(core::PreservedPreferences::kPreferencesRefreshed);
    mainQueue->drain();
    EXPECT_EQ(sleepReleases, 1);
}

TEST_F(AppDelegateTest, CountriesAreFetchedThreeSecondsAfterLaunchOnlyWithAnEmptyCache) {
    make()->applicationDidFinishLaunching();
    // Stops one millisecond short of three seconds, so together with the next step it pins the
    // delay from both sides: 2999 ms gives no fetch, 3000 ms gives one.
    timers->advance(2999ms);
    EXPECT_EQ(countryFetches, 0);
    timers->advance(1ms);
    EXPECT_EQ(countryFetches, 1);
    // Reads the cache back through the stored form, which is also what the second launch below
    // decides by.
    const auto cached =
        core::decodedArray<catalogue::CachedCountry>(*stores.defaults, AppDelegate::kCountriesKey);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->size(), 1u);

    make()->applicationDidFinishLaunching();
    timers->advance(10s);
    EXPECT_EQ(countryFetches, 1);  // the filled cache skips the fetch
}

// Each of the first four rows breaks one condition: the setting is off, the user is signed out, or
// the engine is in status 2 or 3. Only the last row meets them all.
TEST_F(AppDelegateTest, WakeReconnectsOnlyWhenAskedSignedInAndIdle) {
    struct Case {
        bool autoConnectFromSleep;
        bool signedIn;
        int status;
        bool expectReconnect;
    };
    const Case cases[] = {{false, true, 0, false},
                          {true, false, 0, false},
                          {true, true, 2, false},
                          {true, true, 3, false},
                          {true, true, 0, true}};
    // One launch serves all the cases, so the settings and the sign-in state have to be looked up
    // at the moment of waking and not remembered from the start.
    make()->applicationDidFinishLaunching();
    for (const auto& c : cases) {
        // Both recordings are compared as whole lists, so calls left from an earlier wake would
        // spoil the comparison.
        engine->calls.clear();
        engine->attempts.clear();
        stores.preserved().setAutoConnectFromSleep(c.autoConnectFromSleep);
        stores.user()->setLoggedIn(c.signedIn);
        engine->status = c.status;
        sleepWatcher->simulateWake();
        EXPECT_EQ(engine->calls == std::vector<std::string>{"reconnect"}, c.expectReconnect);
        // A wake's re-dial is a new attempt of its own.
        EXPECT_EQ(engine->attempts == std::vector<std::string>{"789.5"}, c.expectReconnect);
    }
}

// Pins when a quit may go ahead. With the tunnel busy, a user's quit asks first and a signal does
// not. Once agreed, the app leaves no sooner than one second, and then only after the disconnected
// report and, with the kill switch on, the firewall's answer. Ten seconds end the wait even
// without them. Idle with the kill switch off is the one case that quits on the spot.
TEST_F(AppDelegateTest, QuitDecisionTable) {
    struct Case {
        const char* label;
        int status;
        bool ask;
        // No value also means that no question may be shown, which the loop checks by counting
        // alerts.
        std::optional<int> answer;  // the question's answer
        bool killSwitch;
        bool postDisconnected;
        bool answerFirewall;
        std::chrono::milliseconds waited;
        AppDelegate::TerminateReply expectedReply;
        std::optional<bool> expectedTerminate;  // none: still waiting
    };
    using R = AppDelegate::TerminateReply;
    const LaunchEngine::StateReport disconnected{LaunchEngine::kStateDisconnected, false};
    // The ten-second rows depend on the fixture's helperReplyWait of 5 s: twice that is 10 s, no
    // longer than the limit for the tunnel itself. A larger wait would move the rows that end
    // without a firewall answer.
    const Case cases[] = {
        {"idle quits now", 0, true, std::nullopt, false, false, false, 0ms, R::now, std::nullopt},
        {"no keeps running", 3, true, 1001, false, false, false, 0ms, R::later, false},
        {"sheet ended otherwise is no", 2, true, kit::AlertSpec::kAborted, false, false, false, 0ms,
         R::later, false},
        {"yes waits for the tunnel", 3, true, 1000, false, false, false, 9s, R::later,
         std::nullopt},
        {"yes, disconnected, not yet a second", 3, true, 1000, false, true, false, 900ms, R::later,
         std::nullopt},
        {"yes, disconnected after a second", 3, true, 1000, false, true, false, 1s, R::later, true},
        {"yes, no report: ten seconds", 3, true, 1000, false, false, false, 10s, R::later, true},
        {"kill switch waits for the firewall", 3, true, 1000, true, true, false, 2s, R::later,
         std::nullopt},
        {"kill switch lifted", 3, true, 1000, true, true, true, 2s, R::later, true},
        {"signal never asks", 3, false, std::nullopt, false, true, false, 1s, R::later, true},
        // Blocking after a drop, the kill switch's rules would outlive the app.
        {"idle, kill switch waits for the firewall", 0, true, std::nullopt, true, false, false, 9s,
         R::later, std::nullopt},
        {"idle, kill switch lifted", 0, false, std::nullopt, true, false, true, 0ms, R::later,
         true},
        {"idle, kill switch, no answer: ten seconds", 0, true, std::nullopt, true, false, false,
         10s, R::later, true},
    };
    for (const auto& c : cases) {
        presenter->shown.clear();
        engine->calls.clear();
        // The engine fake fills this when it is asked to lift the firewall. Clearing it keeps a
        // case from calling back into the delegate of the previous one.
        engine->firewallAnswer = nullptr;
        engine->status = c.status;
        stores.preserved().setEnableIKS(c.killSwitch);
        make();
        std::optional<bool> terminated;
        // The callback matters only after a reply of later. For now it must stay uncalled, which
        // is why the idle row expects no value.
        const auto reply = delegate->applicationShouldTerminate(
            c.ask, [&terminated](bool value) { terminated = value; });
        EXPECT_EQ(reply, c.expectedReply) << c.label;
        EXPECT_EQ(presenter->shown.size(), c.answer ? 1u : 0u) << c.label;
        // The answer comes after the reply was checked, since applicationShouldTerminate returns
        // without waiting for the user.
        if (c.answer) presenter->answer(*c.answer);
        if (c.postDisconnected) stores.center.post("VPNStateNotification", disconnected);
        if (c.answerFirewall && engine->firewallAnswer) engine->firewallAnswer(true);
        // Time moves last, after the answer and the reports are in, so the row's wait is measured
        // from a settled state: with the report given, 900 ms still waits and 1 s ends it.
        timers->advance(c.waited);
        EXPECT_EQ(terminated, c.expectedTerminate) << c.label;
        const bool disconnectAsked =
            std::count(engine->calls.begin(), engine->calls.end(), "disconnect") == 1;
        // A disconnect is due after a yes, or at once for a signal while connected. An idle signal
        // has no tunnel to close, and a no must leave it running.
        EXPECT_EQ(disconnectAsked, c.answer == 1000 || (!c.ask && c.status == 3)) << c.label;
        EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "disableFirewall"),
                  c.killSwitch ? 1 : 0)
            << c.label;
        timers->advance(20s);  // nothing answers twice
    }
}

// With the kill switch on, a quit waits for the helper's answer to the release as long as the
// helper may take over it (its own reply and one command of the firewall's queue ahead of it),
// also past the tunnel's limit, and says in the log when the rules may stay loaded.
TEST_F(AppDelegateTest, AQuitWaitsForTheFirewallReleaseAsLongAsTheHelperMayTake) {
    // Raises the limit to 2 × 12 s = 24 s, well past the tunnel's ten seconds. It is set before
    // make(), which copies it.
    helperReplyWait = 12s;
    const std::string failed = "[AppDelegate] The kill switch's firewall rules could not be lifted";
    const std::string silent = "[AppDelegate] The helper did not answer the kill switch's release";
    struct Case {
        const char* label;
        int status;
        std::optional<bool> lifted;  // none: no answer
        std::string warning;         // empty: none
    };
    // Each row ends in a quit. The rows differ in whether the answer comes and what it says, and
    // so in which of the two warnings the log must hold.
    const Case cases[] = {
        {"connected, lifted late", 3, true, ""},
        {"connected, the lift failed", 3, false, failed},
        {"connected, no answer", 3, std::nullopt, silent},
        {"blocking after a drop, lifted late", 0, true, ""},
        {"blocking after a drop, no answer", 0, std::nullopt, silent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::testing::LogCapture log;
        engine->calls.clear();
        engine->firewallAnswer = nullptr;
        engine->status = c.status;
        stores.preserved().setEnableIKS(true);
        make();
        std::optional<bool> terminated;
        EXPECT_EQ(delegate->applicationShouldTerminate(
                      false, [&terminated](bool value) { terminated = value; }),
                  AppDelegate::TerminateReply::later);
        // Reports the tunnel as gone at once, so from here on the firewall's answer is the only
        // thing the quit still waits for.
        stores.center.post("VPNStateNotification",
                           LaunchEngine::StateReport{LaunchEngine::kStateDisconnected, false});
        // The release must have been requested by now. Without this check, the call further down
        // could run an empty function and throw.
        ASSERT_TRUE(engine->firewallAnswer);
        // One millisecond before the limit the app must still be waiting. An answer given now is
        // in time, while a silent helper uses up the last millisecond and the limit takes over.
        timers->advance(24s - 1ms);
        EXPECT_EQ(terminated, std::nullopt);
        if (c.lifted) {
            engine->firewallAnswer(*c.lifted);
        } else {
            timers->advance(1ms);
        }
        // The quit goes ahead even when the lift failed or was never answered, so a stuck helper
        // cannot keep the app running.
        EXPECT_EQ(terminated, std::optional<bool>(true));
        // Checks both texts for each row, so a wrong warning fails the test as much as a missing
        // one.
        for (const auto& warning : {failed, silent}) {
            EXPECT_EQ(log.contains(warning), warning == c.warning) << warning;
        }
        timers->advance(60s);  // nothing answers twice
    }
}

// A termination signal while the quit question is open (perhaps behind another sheet, on a
// window the user closed) does not wait for its answer: the question closes, the tunnel is
// disconnected and the app quits; the question's late answer changes nothing.
TEST_F(AppDelegateTest, ASignalTakesOverAnOpenQuitQuestion) {
    // Status 3 makes the first call ask and gives the second a tunnel to disconnect.
    engine->status = 3;
    make();
    // A list and not a single value, since a second call of the callback would otherwise go
    // unnoticed. The same recorder is passed to both calls, and only one true may arrive.
    std::vector<bool> terminated;
    auto record = [&terminated](bool value) { terminated.push_back(value); };
    EXPECT_EQ(delegate->applicationShouldTerminate(true, record),
              AppDelegate::TerminateReply::later);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(delegate->applicationShouldTerminate(false, record),
              AppDelegate::TerminateReply::later);
    EXPECT_EQ(presenter->dismissals, 1);
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "disconnect"), 1);
    stores.center.post("VPNStateNotification",
                       LaunchEngine::StateReport{LaunchEngine::kStateDisconnected, false});
    timers->advance(1s);
    EXPECT_EQ(terminated, std::vector<bool>{true});
    // A late no, given after the quit was already confirmed. It must neither report false nor
    // cause another disconnect.
    presenter->answer(1001);
    timers->advance(20s);
    EXPECT_EQ(terminated, std::vector<bool>{true});
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "disconnect"), 1);
}

TEST_F(AppDelegateTest, QuitQuestionWithoutAWindowIsApplicationModal) {
    // With no window to attach a sheet to, the question has to stand on its own, or the user would
    // have no way to answer it.
    presenter->hasWindow = false;
    engine->status = 3;
    make()->applicationShouldTerminate(true, [](bool) {});
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().target, kit::AlertTarget::ApplicationModal);
}

// The update check's reply step and sign-out.
class QoxVPNServiceTest : public ::testing::Test {
  protected:
    core::store_test::StoreFixture stores;
};

// A reply needs its version, while the download address may be missing or null and is then stored
// as empty text. A reply that cannot be decoded still reaches the completion, but is neither
// announced nor stored, so it cannot pass for an update.
TEST_F(QoxVPNServiceTest, UpdateRepliesAreAnnouncedAndStoredWithAnEmptyForcedUntilVersion) {
    struct Case {
        nlohmann::json body;
        bool ok;
        std::string downloadUrl;
    };
    const Case cases[] = {
        {{{"device", "mac"},
          {"version", "2.6"},
          {"release_note_url", "n"},
          {"app_binary_url", "b"}},
         true,
         "b"},
        {{{"device", "mac"}, {"version", "2.6"}, {"release_note_url", "n"}}, true, ""},
        {{{"device", "mac"},
          {"version", "2.6"},
          {"release_note_url", "n"},
          {"app_binary_url", nullptr}},
         true,
         ""},
        {{{"device", "mac"}, {"release_note_url", "n"}}, false, ""},
    };
    for (const auto& c : cases) {
        auto app = stores.appPreferences();
        // Cleared with the recorded posts before each case, so that the later checks cannot be met
        // by what the previous reply left.
        stores.defaults->removeObject("AppPreference.updateAvailable");
        stores.posts.clear();
        // Only the body is wrapped here; the decoded result, good or bad, goes on to the handler
        // as it is.
        auto decoded = QoxVPNService::UpdateReply::decode({{"body", c.body}});
        EXPECT_EQ(decoded.ok(), c.ok) << c.body.dump();
        std::optional<bool> completed;
        QoxVPNService::handleUpdateCheckResponse(
            decoded, false, app, stores.center,
            [&](Result<launch::CheckUpdateVersionModel> result) { completed = result.ok(); });
        EXPECT_EQ(completed, c.ok);
        EXPECT_EQ(stores.postedNames().size(), c.ok ? 1u : 0u);
        if (!c.ok) {
            EXPECT_FALSE(stores.defaults->hasKey("AppPreference.updateAvailable"));
            continue;
        }
        EXPECT_EQ(app.updateAvailable(),
                  (core::AppPreferences::UpdateAvailable{"2.6", "", "n", c.downloadUrl}));
        // The notification carries a map of untyped values. The cast must name the exact type that
        // was stored, because any_cast throws on any other.
        const auto& object =
            std::any_cast<const std::map<std::string, std::any>&>(stores.posts[0].object);
        EXPECT_FALSE(std::any_cast<bool>(object.at("silent")));
    }
}

// Goes through three sign-outs with the same services: idle, then connecting with a no, then
// connecting with a yes. The idle one clears the account at once without asking; the other two
// wait for the answer before they touch anything in the account.
TEST_F(QoxVPNServiceTest, SignOutWhileIdleClearsAtOnceAndWhileConnectingAsksFirst) {
    auto presenter = std::make_shared<kit::RecordingAlertPresenter>();
    auto engine = std::make_shared<RecordingLaunchEngine>();
    int windowsClosed = 0;
    QoxVPNService::SignOut services;
    services.engine = engine;
    services.user = stores.user();
    services.presenter = presenter;
    services.closePreferencesWindows = [&] { ++windowsClosed; };
    auto notifier = std::make_shared<platform::FakeLocalNotifier>();
    services.notifier = notifier;
    std::vector<bool> outcomes;
    auto report = [&](bool signedOut) { outcomes.push_back(signedOut); };

    services.appPreferences = std::make_shared<core::AppPreferences>(stores.appPreferences());
    // Tokens are stored per scope, so a sign-out has to clear each of them. One left behind could
    // be used for the next account.
    const char* scopes[] = {"dialer-api/authorization", "dialer-api/payment", "user", ""};
    for (const char* scope : scopes) {
        ASSERT_TRUE(services.appPreferences->setApiAccessToken(scope, "refreshed").ok());
    }

    services.user->setLoggedIn(true);
    ASSERT_TRUE(notifier->post("QoxVPN", "You are connected").ok());
    QoxVPNService::logout(services, report);
    EXPECT_FALSE(services.user->loggedIn());
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_FALSE(notifier->shown().has_value()) << "no notification outlives the sign-out";
    for (const char* scope : scopes) {
        EXPECT_EQ(services.appPreferences->apiAccessToken(scope), "") << "scope " << scope;
    }

    // The no comes first because it must leave the user signed in and the notification showing.
    // The yes then clears both and makes one engine call.
    for (int answer : {1001, 1000}) {
        services.user->setLoggedIn(true);
        ASSERT_TRUE(notifier->post("QoxVPN", "You are connected").ok());
        // Status 2 is what turns the same logout call into a question.
        engine->status = 2;
        engine->calls.clear();
        QoxVPNService::logout(services, report);
        ASSERT_FALSE(presenter->shown.empty());
        presenter->answer(answer);
        EXPECT_EQ(services.user->loggedIn(), answer != 1000);
        EXPECT_EQ(engine->calls.size(), answer == 1000 ? 1u : 0u);
        EXPECT_EQ(notifier->shown().has_value(), answer != 1000);
    }
    // One close per call, the refused one included: the windows are closed before the answer is
    // known.
    EXPECT_EQ(windowsClosed, 3);
    // Each caller learns whether the user really went.
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false, true}));
}

// A keychain in memory that notes, at each deletion, whether the defaults file on disk still
// names a signed-in account.
class DiskWatchingKeychain : public platform::MemoryKeychain {
  public:
    // Keeps a reference to the caller's list, so that list has to outlive the keychain. Several
    // keychains can share one list.
    DiskWatchingKeychain(std::string prefix, std::string defaultsPath,
                         std::vector<std::string>& signedInAtRemoval)
        : MemoryKeychain(std::move(prefix)),
          path_(std::move(defaultsPath)),
          signedInAtRemoval_(signedInAtRemoval) {}

  protected:
    // Looks at the file and not at the defaults in memory, because only the file would survive a
    // crash. The note is made before the deletion, which then goes ahead as usual. The file must
    // exist and hold valid JSON, as parse throws otherwise.
    Status removeItem(const std::string& key) override {
        const auto stored = nlohmann::json::parse(core::store_test::fileText(path_));
        // Either sign counts: a record that says signed out but still has the email is not yet
        // forgotten.
        if (stored.value("UserPreferences.loggedIn", false) ||
            stored.contains("UserPreferences.email"))
            signedInAtRemoval_.push_back(key);
        return MemoryKeychain::removeItem(key);
    }

  private:
    std::string path_;
    std::vector<std::string>& signedInAtRemoval_;
};

// A signed-in account over the fixture's defaults file and keychains that watch the file.
class SignOutOrderTest : public ::testing::Test {
  protected:
    // All three stores share one defaults file, and their keychains write to one list, so the
    // order is checked across the whole account and not per store.
    SignOutOrderTest() {
        services.user = std::make_shared<core::User>(stores.defaults, userKeychain, stores.center,
                                                     stores.bundle);
        services.appPreferences = std::make_shared<core::AppPreferences>(
            stores.defaults, appKeychain, stores.center, stores.bundle);
        services.tokens = std::make_shared<api::AppManager>(stores.defaults, tokenKeychain);
        seedAccount();
    }

    // Kept as a void method because ASSERT checks cannot stand directly in a constructor. It
    // writes every part again, so a test can call it to restore the account after a cut.
    void seedAccount() {
        auto& user = *services.user;
        user.setEmail(std::string("alice@example.com"));
        user.setVpnUsername(std::string("vpn-alice"));
        ASSERT_TRUE(user.setVpnPassword("vpn-secret").ok());
        ASSERT_TRUE(services.appPreferences->setApiAccessToken("user", "scoped").ok());
        api::AuthObject record;
        record.accessToken = "access";
        record.refreshToken = "refresh";
        record.customerId = "42";
        services.tokens->saveTokens(record, false);
        // Marked as signed in last, once the secrets and the record are in place.
        user.setLoggedIn(true);
    }

    nlohmann::json onDisk() const {
        return nlohmann::json::parse(core::store_test::fileText(stores.defaults->filePath()));
    }

    // What a start finds of the account in storage.
    void expectNothingLeft() {
        const auto stored = onDisk();
        // The default is true, so a missing flag fails here: a finished sign-out has to leave an
        // explicit false in the file.
        EXPECT_FALSE(stored.value("UserPreferences.loggedIn", true));
        EXPECT_FALSE(stored.contains("UserPreferences.email"));
        EXPECT_FALSE(stored.contains(api::AppManager::kCustomerIdKey));
        EXPECT_EQ(services.user->vpnPassword(), std::nullopt);
        EXPECT_EQ(services.appPreferences->apiAccessToken("user"), "");
        EXPECT_FALSE(services.tokens->hasStoredTokens().value());
    }

    core::store_test::StoreFixture stores;
    // Stands above the keychains because they take a reference to it when they are created.
    std::vector<std::string> signedInAtRemoval;
    std::shared_ptr<DiskWatchingKeychain> userKeychain = std::make_shared<DiskWatchingKeychain>(
        core::User::kKeychainPrefix, stores.defaults->filePath(), signedInAtRemoval);
    std::shared_ptr<DiskWatchingKeychain> appKeychain = std::make_shared<DiskWatchingKeychain>(
        core::AppPreferences::kKeychainPrefix, stores.defaults->filePath(), signedInAtRemoval);
    std::shared_ptr<DiskWatchingKeychain> tokenKeychain = std::make_shared<DiskWatchingKeychain>(
        "AppManager", stores.defaults->filePath(), signedInAtRemoval);
    QoxVPNService::SignOut services;
};

// The account's record is forgotten on disk before any of its secrets goes: a crash at any
// point leaves either the account whole or a signed-out record.
TEST_F(SignOutOrderTest, TheRecordIsForgottenOnDiskBeforeAnySecretGoes) {
    // Each removal checks the file at that moment, so an empty list proves the order for every key
    // and not just the final state.
    QoxVPNService::signOutCleanUp(services);
    EXPECT_TRUE(signedInAtRemoval.empty())
        << "removed while the file still signed in: " << nlohmann::json(signedInAtRemoval).dump();
    expectNothingLeft();
}

// A start after a sign-out cut short finishes it before anything reads the account, and leaves
// a whole account (signed in with its tokens) or a clean signed-out store alone.
TEST_F(SignOutOrderTest, AStartFinishesASignOutCutShort) {
    struct Case {
        const char* label;
        std::function<void()> cut;  // what the interrupted sign-out left
        bool signedInAfter;
    };
    // The second row is a contradiction, signed in without tokens, and the third is its mirror, a
    // forgotten record with secrets left. Both have to end in a clean store, while the untouched
    // account must come through unchanged.
    const std::vector<Case> cases = {
        {"the whole account", [] {}, true},
        {"signed in, the tokens gone", [&] { services.tokens->resetTokens(); }, false},
        {"signed out, the secrets left",
         [&] {
             (void)stores.defaults->performForgetting([&] {
                 (void)stores.defaults->set("UserPreferences.loggedIn", false);
                 (void)stores.defaults->removeObject("UserPreferences.email");
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs the full account again, since the one before may have ended with
        // everything cleared.
        seedAccount();
        c.cut();
        QoxVPNService::finishInterruptedSignOut(services);
        EXPECT_EQ(services.user->loggedIn(), c.signedInAfter);
        if (c.signedInAfter) {
            EXPECT_EQ(onDisk().value("UserPreferences.email", ""), "alice@example.com");
            EXPECT_EQ(services.user->vpnPassword(), "vpn-secret");
            EXPECT_TRUE(services.tokens->hasStoredTokens().value());
        } else {
            expectNothingLeft();
        }
    }
}

// A disk too full for the record's write at sign-out: the log says so, the tokens still go,
// and the next start writes the record first.
TEST_F(SignOutOrderTest, AFullDiskAtSignOutIsLoggedAndTheNextStartForgetsTheRecordFirst) {
    // A file larger than the size limit below: its writes fail as on a full disk, while the
    // keychain (in memory) still works.
    ASSERT_TRUE(stores.defaults->set("padding", std::string(256 * 1024, 'x')).ok());
    {
        platform::testing::LogCapture log;
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error instead, and the code under test can handle
        // it.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // The limit applies to the whole process, so the old values are kept and put back right
        // after the sign-out. Only the soft limit is lowered, which is what allows it to be raised
        // again.
        const rlimit saved = limit;
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        QoxVPNService::signOutCleanUp(services);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);
        bool said = false;
        for (const auto& line : log.lines()) {
            said = said || line.find("The sign-out could not be saved") != std::string::npos;
        }
        EXPECT_TRUE(said) << "nothing logged";
    }
    // This is the state left behind: the file still says signed in, but the tokens are gone. It is
    // the same contradiction as in the test above, and the next start recognises it by that.
    EXPECT_TRUE(onDisk().value("UserPreferences.loggedIn", false));
    EXPECT_FALSE(services.tokens->hasStoredTokens().value());

    // The next start: the store read afresh from its file.
    auto reopened = std::make_shared<platform::UserDefaults>(stores.defaults->filePath());
    ASSERT_TRUE(reopened->boolForKey("UserPreferences.loggedIn"));
    services.user =
        std::make_shared<core::User>(reopened, userKeychain, stores.center, stores.bundle);
    services.tokens = std::make_shared<api::AppManager>(reopened, tokenKeychain);
    QoxVPNService::finishInterruptedSignOut(services);
    expectNothingLeft();
    // The defaults keep an earlier copy beside the file. It must not hold the email either, or the
    // account would still be on disk after the sign-out.
    EXPECT_FALSE(
        nlohmann::json::parse(core::store_test::fileText(stores.defaults->filePath() + ".previous"))
            .contains("UserPreferences.email"));
}

// The core set-up and the menu actions.
class StatusMenuTest : public ::testing::Test {
  protected:
    StatusMenuTest() {
        platform::MainQueue::setBackend(mainQueue);
        alerts.presenter = presenter;
    }
    ~StatusMenuTest() override { platform::MainQueue::setBackend(nullptr); }

    // Each callback only records, and nothing completes by itself. The handler gets copies of the
    // alert context and shared pointers, but the center by address, so the fixture must outlive
    // the handler.
    StatusMenuOptionsHandler::Services services() {
        StatusMenuOptionsHandler::Services s;
        s.startReachability = [this] { steps.push_back("reachability"); };
        s.initializeAnalytics = [this] { steps.push_back("analytics"); };
        s.engine = engine;
        s.alerts = alerts;
        s.checkForUpdate = [this](bool silent, auto completion) {
            checks.push_back(silent);
            // The completion is held back so that a test can look at the screen while the check is
            // running and then choose how it ends.
            pendingCheck = std::move(completion);
        };
        s.updateView = [](const std::string&) { return kit::AlertAccessory{}; };
        s.preference = std::make_shared<core::PreservedPreferences>(stores.preserved());
        s.workspace = workspace;
        s.supportAnswersUrl = [] { return std::string("https://support/answers?x=1"); };
        s.websiteLightUrl = [] { return std::string("https://site/?mode=light"); };
        // Separate from the center inside stores, so that only the posts made in these tests reach
        // the handler.
        s.center = &center;
        return s;
    }

    std::shared_ptr<platform::ManualMainQueue> mainQueue =
        std::make_shared<platform::ManualMainQueue>();
    core::store_test::StoreFixture stores;
    platform::NotificationCenter center;
    std::shared_ptr<RecordingLaunchEngine> engine = std::make_shared<RecordingLaunchEngine>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    kit::AlertContext alerts;
    std::vector<std::string> steps;
    std::vector<bool> checks;
    std::function<void(Result<launch::CheckUpdateVersionModel>)> pendingCheck;
};

// Creating the handler runs the set-up once, and each notification runs it again in full. Three
// runs of two steps make 6 entries, with one engine call per run.
TEST_F(StatusMenuTest, CoreSetUpRunsOnceAtStartAndAgainPerFetchNotifications) {
    StatusMenuOptionsHandler handler(services());
    const std::vector<std::string> once{"reachability", "analytics"};
    EXPECT_EQ(steps, once);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"initializeSDK"});
    center.post("FetchNotifications");
    center.post("FetchNotifications");
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_EQ(engine->calls.size(), 3u);
}

TEST_F(StatusMenuTest, UpdateCheckIsRefusedWhileBusyAndAFailureShowsTheError) {
    StatusMenuOptionsHandler handler(services());
    engine->status = 3;
    // While connected, no check is started and the alert asks for a disconnect. The manual flag
    // must stay off too, or a later automatic check would be taken for one the user asked for.
    handler.checkForUpdate();
    EXPECT_TRUE(checks.empty());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().informative.value, "update.check.alert.disconnect");

    EXPECT_FALSE(stores.preserved().manuallyCheckForUpdate());

    engine->status = 0;
    handler.checkForUpdate();
    // The recorded false is the silent argument: a check from the menu is meant to be seen.
    ASSERT_EQ(checks, std::vector<bool>{false});
    // Asked for: a found update opens the update tab even with automatic checks off.
    EXPECT_TRUE(stores.preserved().manuallyCheckForUpdate());
    ASSERT_EQ(presenter->shown.size(), 2u);  // the checking sheet
    // A failure closes the checking sheet and opens an error alert in its place, so the count goes
    // from 2 to 3 with one dismissal.
    pendingCheck(Error{"QoxVPNError", -1009, "The Internet connection appears to be offline."});
    EXPECT_EQ(presenter->dismissals, 1);
    ASSERT_EQ(presenter->shown.size(), 3u);
    EXPECT_EQ(presenter->last().informative.value,
              "The Internet connection appears to be offline.");
    EXPECT_EQ(presenter->last().message.value, "alert.title.error");

    // A second check adds its own sheet as the fourth alert. The successful answer adds none, so
    // the count stays at 4.
    handler.checkForUpdate();
    pendingCheck(launch::CheckUpdateVersionModel{"mac", "9", "n", std::nullopt});
    EXPECT_EQ(presenter->shown.size(), 4u);  // success leaves the sheet to the initial screen
}

TEST_F(StatusMenuTest, SupportAndFaqOpenTheirPages) {
    StatusMenuOptionsHandler handler(services());
    handler.contactSupport();
    handler.showFaq();
    EXPECT_EQ(workspace->openedUrls, (std::vector<std::string>{"https://support/answers?x=1",
                                                               "https://site/?mode=light"}));
}

}  // namespace
}  // namespace qox::app
