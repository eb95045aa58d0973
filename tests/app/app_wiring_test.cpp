#include "app/app_wiring.h"
#include "app_graph_fixture.h"
#include "core/app_error.h"
#include "platform/fakes.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/kit/alert_spec.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace qox::app {
namespace {

using AppWiringTest = AppGraphFixture;

TEST_F(AppWiringTest, StoresGetTheirDefaultsFromTheWiring) {
    const auto values = deployment();
    auto built = build(values);
    ASSERT_TRUE(built.ok()) << built.error().localizedDescription;
    auto graph = built.value();

    // The default update record points at the support answers with the app's query items.
    const auto record = graph->makeAppPreferences()->updateAvailable();
    const std::string answers = values["support_answers_url"];
    EXPECT_EQ(record.releaseNoteURL.rfind(answers, 0), 0u) << record.releaseNoteURL;
    EXPECT_NE(record.releaseNoteURL.find("utm_source="), std::string::npos);
    EXPECT_EQ(record.forcedTillVersion, graph->bundleConfiguration().shortVersion());

    // The generic error record's page is the help centre on the support host.
    const std::string supportHost = values["support_host"];
    EXPECT_EQ(graph->coreData()->supportPageUrl(), "https://" + supportHost + "/hc/en-us");
}

TEST_F(AppWiringTest, AnalyticsCarryTheDrawnTestGroupAndTheBundlesReleaseCode) {
    auto graph = build().value();
    graph->makeDefaultEventTracker();
    const auto group = graph->makePreferences()->userTestGroup();  // stored at the first draw
    bool registered = false;
    for (const auto& call : analytics_->calls()) {
        if (call["call"] != "registerSuperProperties") continue;
        registered = true;
        EXPECT_EQ(call["properties"]["app_release_code"],
                  graph->bundleConfiguration().releaseCode());
        EXPECT_EQ(call["properties"]["test_group"], core::PreservedPreferences::rawValue(group));
    }
    EXPECT_TRUE(registered);
}

TEST_F(AppWiringTest, GenericErrorRecordsAreStoredInEnglishWhateverTheShownLanguage) {
    auto graph = build().value();
    ASSERT_TRUE(core::Localizer::shared()->setLanguage("pl").ok());
    const auto record = core::AppError::genericError(*graph->coreData(), 42);
    EXPECT_EQ(record->title, "Cannot Connect");
    ASSERT_TRUE(record->message.has_value());
    EXPECT_NE(record->message->find("(Error Code 42)"), std::string::npos) << *record->message;
    EXPECT_EQ(record->url, graph->coreData()->supportPageUrl());
}

TEST_F(AppWiringTest, AMalformedRequestDeadlineStopsTheBuild) {
    auto values = deployment();
    values["api_request_deadline_seconds"] = "soon";
    auto built = build(values);
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.error().localizedDescription.find("api_request_deadline_seconds"),
              std::string::npos)
        << built.error().localizedDescription;
}

// The SDK set-up as the app runs it (launch, tray, sign-in): a signed-in user whose VPN
// password cannot be read keeps the credential an earlier set-up gave; a sign-out takes it away.
TEST_F(AppWiringTest, TheSdkSetUpKeepsTheCredentialOfASignedInUserWithoutAStoredPassword) {
    auto graph = build().value();
    auto user = graph->makeUser();
    user->setLoggedIn(true);
    user->setVpnUsername("vpn-alice");
    ASSERT_TRUE(user->setVpnPassword("secret").ok());
    const auto setUp = [&] { graph->makeDefaultEngine()->initializeSDK(); };
    setUp();
    const auto manager = graph->sdk()->sharedManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->hasCredential());

    struct Case {
        const char* label;
        std::function<void()> change;
        bool credentialStays;
    };
    const Case cases[] = {
        {"signed in, the password gone",
         [&] {
             ASSERT_TRUE(user->keychain()
                             ->remove(user->keychainItemKey(core::User::kVpnPasswordItem))
                             .ok());
         },
         true},
        {"signed in, no VPN user name", [&] { user->setVpnUsername(std::nullopt); }, true},
        {"signed out", [&] { user->setLoggedIn(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.change();
        setUp();
        EXPECT_EQ(manager->hasCredential(), c.credentialStays);
    }
}

// A termination signal ends the app whatever alert is up, also one that refuses to close
// (no declining button), and a later signal is never swallowed by the first.
TEST_F(AppWiringTest, ATerminationSignalEndsTheAppWhateverAlertIsUp) {
    auto graph = build().value();
    // Like main(), the running app outlives the test.
    auto* running = new AppWiring(graph, {[] { return false; }, [] { QApplication::quit(); }});
    running->window().show();
    struct Case {
        const char* label;
        kit::AlertTarget target;
        int signalCount;
    };
    for (const auto& c :
         {Case{"sheet without a declining button", kit::AlertTarget::FirstWindow, 1},
          Case{"application-modal alert", kit::AlertTarget::ApplicationModal, 1},
          Case{"two signals in a row", kit::AlertTarget::FirstWindow, 2}}) {
        std::optional<int> response;
        QTimer::singleShot(0, [&] {
            auto spec = kit::AlertSpec::make("app.quit", kit::AlertText::plain("Hostile link"),
                                             {"yes", "no"}, kit::AlertStyle::Warning);
            spec.decliningButton.reset();
            spec.target = c.target;
            graph->presenter()->present(std::move(spec), [&](int answer) { response = answer; });
        });
        // The second signal arrives before the first one's exit has unwound.
        QTimer::singleShot(50, [running, &c] {
            for (int i = 0; i < c.signalCount; ++i) running->terminate();
        });
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        EXPECT_EQ(QApplication::exec(), 0) << c.label;
        EXPECT_FALSE(timedOut) << c.label;
        EXPECT_EQ(response, std::optional<int>(kit::AlertSpec::kAborted)) << c.label;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible()) << c.label;
        }
    }
}

// The catalogues the app makes write the stored lists under one lock: while one of them writes,
// another's read-change-write of the same lists waits for it instead of undoing it.
TEST_F(AppWiringTest, EveryCatalogueWritesTheStoredListsUnderOneLock) {
    auto graph = build().value();
    auto writing = graph->makeDefaultEngineDataFetcher();
    auto marking = graph->makeDefaultEngineDataFetcher();
    std::promise<void> entered;
    std::promise<void> gate;
    writing->writeInOrder([&entered, held = gate.get_future().share()] {
        entered.set_value();
        held.wait();
    });
    entered.get_future().wait();
    auto& lock = *marking->favorites().listLock();
    const bool free = lock.try_lock();
    if (free) lock.unlock();
    EXPECT_FALSE(free);
    gate.set_value();
    graph->finishCatalogueWrites();
}

// The process ends without running destructors: a catalogue write still queued when the app
// quits (the time of a ping pass finished just before) reaches the file all the same.
TEST_F(AppWiringTest, CatalogueWritesQueuedAtQuitReachTheFile) {
    auto graph = build().value();
    // The worker is busy until the quit begins, before the wiring's own handling of it.
    std::promise<void> gate;
    QObject quitting;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &quitting,
                     [&gate] { gate.set_value(); });
    // Like main(), the running app outlives the test.
    auto* running = new AppWiring(graph, {[] { return false; }, [] { QApplication::quit(); }});
    auto catalogue = graph->makeDefaultEngineDataFetcher();
    const platform::UserDefaults::Date earlier{std::chrono::seconds(1'700'000'000)};
    const platform::UserDefaults::Date last = earlier + std::chrono::minutes(5);
    catalogue->storePingedAt(earlier, [held = gate.get_future().share()] { held.wait(); });
    catalogue->storePingedAt(last, nullptr);

    QTimer::singleShot(0, [running] { running->terminate(); });
    EXPECT_EQ(QApplication::exec(), 0);

    platform::UserDefaults file(graph->defaults()->filePath());
    EXPECT_EQ(file.dateForKey(graph->makePreferences()->key("pingedAt")), last);
}

}  // namespace
}  // namespace qox::app
