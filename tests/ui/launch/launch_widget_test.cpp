/*
 * Drives the splash and the initial screen as real Qt widgets, with a fake clock and recording
 * doubles in place of time, engine and alerts. The splash test advances the clock by hand and
 * checks when the window's content is swapped. The other tests build a screen from the fixture,
 * hand it a status directly or post a notification, let Qt process its events, and then read the
 * selected tab, the update screen's properties and the recorded alerts. Engine, presenter,
 * preferences and notification center are shared by the screens of one test, so state is reset
 * between steps where it would leak.
 */
#include "launch_fakes.h"
#include "store_test_support.h"

#include "platform/fake_timer_scheduler.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qox::launch {
namespace {

using Kind = InitialModel::Status::Kind;
using namespace std::chrono_literals;

void saveGrab(QWidget& widget, const char* name) {
    // The grab is a copy of the painted widget, so the checks and the saved file show the same
    // pixels. A failed ASSERT leaves this helper but not the test that called it.
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name;
    // The dark theme: a corner is dark whatever the screen shows.
    EXPECT_LT(QColor(image.pixel(2, 2)).lightness(), 80) << name;
    const QString path =
        QStringLiteral("%1/%2.png").arg(QStringLiteral(QOX_GRABS_DIR), QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

// A 760×500 main window whose content is a layout, as the app's.
struct HostWindow {
    // The members below are initialised before this body runs, in their declared order: the window
    // first, then the layout that needs it as parent. The window owns the layout, hence the raw
    // pointer.
    HostWindow() {
        // Starts at a size other than 760 by 500, so the later size check can pass only if the
        // splash has resized the window.
        window->resize(200, 100);
        layout->setContentsMargins(0, 0, 0, 0);
        kit::WindowRegistry::shared().add(window.get());
        window->show();
    }
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* layout = new QVBoxLayout(window.get());
};

TEST(SplashViewController, SizesTheWindowAndHandsOverAfterThreeSeconds) {
    platform::FakeClock clock;
    auto timers = std::make_shared<platform::FakeTimerScheduler>(clock);
    // The registry is shared by the whole process. The label registered here stands in for the
    // real first screen and is recognised by its object name.
    kit::SceneRegistry::shared().add(SplashViewController::kStoryboard,
                                     SplashViewController::kInitialScene, [](QWidget* parent) {
                                         auto* scene =
                                             new QLabel(QStringLiteral("initial"), parent);
                                         scene->setObjectName(QStringLiteral("initialScene"));
                                         return scene;
                                     });
    HostWindow host;
    // Parented to the window, so Qt frees it; the test must not delete it.
    auto* splash = new SplashViewController(timers, host.window.get());
    host.layout->addWidget(splash);
    splash->viewDidLoad();
    EXPECT_EQ(host.window->size(), QSize(760, 500));
    QApplication::processEvents();
    saveGrab(*host.window, "splash");
    // The logo, centred: its shield's blue in the middle of the window.
    const QImage painted = host.window->grab().toImage();
    // (380, 250) is half of 760 by 500 in both directions, so this check relies on the resize
    // above.
    EXPECT_EQ(painted.pixelColor(380, 250).name(), QStringLiteral("#3d8bfd"));

    timers->advance(2999ms);
    // One millisecond short of three seconds the splash must still be the content; the next step
    // of 1 ms makes exactly 3000.
    EXPECT_EQ(host.layout->itemAt(0)->widget(), splash);
    timers->advance(1ms);
    ASSERT_EQ(host.layout->count(), 1);
    EXPECT_EQ(host.layout->itemAt(0)->widget()->objectName(), QStringLiteral("initialScene"));
    // Deletions queued with deleteLater wait for an event loop. They are delivered by hand here,
    // as a splash still waiting would be found by its name below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.window->findChild<QWidget*>(QStringLiteral("SplashViewController")), nullptr);

    // A splash that is no window's content stays as it is.
    SplashViewController alone(timers);
    alone.viewDidLoad();
    timers->advance(3s);
    EXPECT_EQ(alone.parentWidget(), nullptr);
    // Takes the label out of the shared registry again, so later tests in this process do not get
    // it as their initial scene.
    kit::SceneRegistry::shared().clear();
}

class InitialViewControllerTest : public ::testing::Test {
  protected:
    InitialViewControllerTest() { alerts.presenter = presenter; }

    // Builds a new screen over the fixture's shared doubles. Requests and timers are fresh for
    // each screen and no test keeps a handle to them, while engine, presenter and preferences can
    // be inspected or changed after the screen exists. The running version 2.5.0 is lower than the
    // 2.6.0 and 2.7.0 the tests announce.
    std::unique_ptr<InitialViewController> make() {
        InitialModel::Services services;
        services.appPreferences = std::make_shared<core::AppPreferences>(stores.appPreferences());
        services.preference = preferences;
        services.user = stores.user();
        services.engine = engine;
        services.requests = std::make_shared<RecordingLaunchRequests>();
        services.timers = std::make_shared<platform::FakeTimerScheduler>(clock);
        services.alerts = alerts;
        services.runningVersion = "2.5.0";
        services.bundleDataStoreVersion = 3;
        services.center = &stores.center;
        auto screen = std::make_unique<InitialViewController>(std::move(services));
        screen->resize(760, 500);
        return screen;
    }

    // Calls the delegate method itself, so a test picks the status without running the model's own
    // checks. Events are processed afterwards to let queued work finish before the test looks.
    static void report(InitialViewController& screen, InitialModel::Status status) {
        screen.initialModelStatusChanged(status);
        QApplication::processEvents();
    }

    core::store_test::StoreFixture stores;
    platform::FakeClock clock;
    std::shared_ptr<RecordingLaunchEngine> engine = std::make_shared<RecordingLaunchEngine>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<core::PreservedPreferences> preferences =
        std::make_shared<core::PreservedPreferences>(stores.preserved());
    kit::AlertContext alerts;
};

TEST_F(InitialViewControllerTest, StatusPicksTheTab) {
    const InitialModel::Status update{Kind::UpdateAvailable, "2.6.0", "https://notes", "dl"};
    struct Case {
        // Printed on failure, since the cases share one loop and the line number alone would not
        // tell them apart.
        const char* label;
        int startTab;
        bool showDashboard;
        std::optional<bool> automaticChecks;  // none: never set
        bool manualCheck;
        InitialModel::Status status;
        int expectedTab;
        int expectedDismissals;
    };
    // Three rules show here. LoggedIn moves to tab 1 only once the dashboard notification has
    // come; before it, tab 0 stays. An update opens tab 2 when automatic checks are on or were
    // never set, or when the manual switch is on; with both off the tab stays at 1, yet one
    // dismissal is still counted. With tab 2 up, LoggedOut does not leave it.
    const Case cases[] = {
        {"signed out", 1, false, true, false, InitialModel::Status::of(Kind::LoggedOut), 0, 0},
        {"signed in before the dashboard", 0, false, true, false,
         InitialModel::Status::of(Kind::LoggedIn), 0, 0},
        {"signed in after the dashboard", 0, true, true, false,
         InitialModel::Status::of(Kind::LoggedIn), 1, 0},
        {"update, automatic checks never set", 0, false, std::nullopt, false, update, 2, 1},
        {"update, both switches off", 1, false, false, false, update, 1, 1},
        {"update, manual check", 1, false, false, true, update, 2, 1},
        {"update screen up: dropped", 2, false, true, false,
         InitialModel::Status::of(Kind::LoggedOut), 2, 1},
    };
    for (const auto& c : cases) {
        // Preferences outlive a case, so the key is removed to get back to "never set", which must
        // behave differently from a stored false.
        stores.defaults->removeObject(preferences->key("automaticallyCheckForUpdate"));
        if (c.automaticChecks) preferences->setAutomaticallyCheckForUpdate(*c.automaticChecks);
        preferences->setManuallyCheckForUpdate(c.manualCheck);
        stores.user()->setLoggedIn(c.startTab == 1);
        auto screen = make();
        // Posted after make(), because a screen that does not exist yet cannot receive it.
        if (c.showDashboard) stores.center.post(InitialModel::kShowDashboard, true);
        QApplication::processEvents();
        // Reach the start tab through the screen's own actions.
        if (c.startTab == 1) screen->remindLaterClicked();
        if (c.startTab == 2) report(*screen, update);
        // Reaching tab 2 above already dismisses once; zeroing here leaves the count of the status
        // under test.
        presenter->dismissals = 0;
        report(*screen, c.status);
        EXPECT_EQ(screen->selectedTab(), c.expectedTab) << c.label;
        EXPECT_EQ(presenter->dismissals, c.expectedDismissals) << c.label;
    }
}

TEST_F(InitialViewControllerTest, UpdateTabIsFilledAndUpToDateClearsTheManualSwitch) {
    auto screen = make();
    screen->show();
    report(*screen, {Kind::UpdateAvailable, "2.6.0", "https://notes.example/2.6", "dl"});
    QWidget* update = screen->updateController();
    EXPECT_EQ(update->property("availableVersion").toString(), QStringLiteral("2.6.0"));
    EXPECT_EQ(update->property("releaseNote").toString(),
              QStringLiteral("https://notes.example/2.6"));
    EXPECT_EQ(update->property("downloadUrl").toString(), QStringLiteral("dl"));
    // The status carries no force flag, so the screen must show an optional update.
    EXPECT_FALSE(update->property("forceUpdate").toBool());
    ASSERT_EQ(screen->selectedTab(), 2);
    saveGrab(*screen, "update-tab");

    // The first screen is still alive, but report() addresses the second one directly. The manual
    // switch is set first so that the false read below is a change made by the report.
    auto other = make();
    preferences->setManuallyCheckForUpdate(true);
    report(*other, InitialModel::Status::of(Kind::AppUptoDate));
    EXPECT_FALSE(preferences->manuallyCheckForUpdate());
    ASSERT_FALSE(presenter->shown.empty());
    EXPECT_EQ(presenter->last().message.value, "update.upto-date.alert.title");
}

TEST_F(InitialViewControllerTest, NewerAnswerRefillsTheUpdateScreenOnShow) {
    auto screen = make();
    screen->show();
    report(*screen, {Kind::UpdateAvailable, "2.6.0", "https://notes.example/2.6", "dl"});
    ASSERT_EQ(screen->selectedTab(), 2);
    // Drops the dismissal of the first answer, so the 1 expected below belongs to the second.
    presenter->dismissals = 0;

    // A check from the settings while the screen is up finds a newer version.
    report(*screen, {Kind::UpdateAvailable, "2.7.0", "https://notes.example/2.7", "dl2"});
    // Unlike the signed-out status, which is dropped while tab 2 is up, a second update keeps the
    // tab and replaces all three texts.
    QWidget* update = screen->updateController();
    EXPECT_EQ(screen->selectedTab(), 2);
    EXPECT_EQ(presenter->dismissals, 1);
    EXPECT_EQ(update->property("availableVersion").toString(), QStringLiteral("2.7.0"));
    EXPECT_EQ(update->property("releaseNote").toString(),
              QStringLiteral("https://notes.example/2.7"));
    EXPECT_EQ(update->property("downloadUrl").toString(), QStringLiteral("dl2"));
}

TEST_F(InitialViewControllerTest, SwitcherIsRefusedWhileConnecting) {
    auto screen = make();
    // Set after the screen is built, so the refusal has to come from the engine's present status
    // and not from one remembered at construction.
    engine->status = 2;
    stores.center.post(InitialViewController::kShowVPNAccounts);
    QApplication::processEvents();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->last().message.value, "vpn.connected");
}

TEST_F(InitialViewControllerTest, SignedOutTabIsTheFirstScreen) {
    auto screen = make();
    screen->show();
    QApplication::processEvents();
    // No status has been reported yet, so this is the tab a new screen starts with.
    EXPECT_EQ(screen->selectedTab(), 0);
    EXPECT_EQ(screen->tab(0)->objectName(), QStringLiteral("LoginViewController"));
    saveGrab(*screen, "signed-out-tab");
}

}  // namespace
}  // namespace qox::launch
