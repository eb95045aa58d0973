// The main window over the real engine and SDK stand-in (in process): connect from the
// first-use tile, watch the clock and the address, disconnect with the connect button, find the
// location on the recent tile; a tray connect brings the dashboard forward.
#include "../../platform/log_capture.h"
#include "engine_dashboard_fixture.h"
#include "event_wait.h"

#include "core/localizer.h"
#include "platform/bundle.h"
#include "platform/log.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/engine_bridge.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/main_window_engine.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/fakes.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/vpn_controls.h"

#include <QApplication>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace qox::dashboard {
namespace {

// Drives the whole dashboard through its widgets, with test-controlled queues and timers
// underneath. SetUp wires one set of services to the engine, registers the scenes from it and
// builds the window around the main page. A test then stores a recommended server, calls
// showFirstTile, acts on widgets found by object name, and uses pump to let engine work and Qt
// events run until the expected state is seen. Nothing queued on the main queue can be relied on
// to have run before pump drains it, so checks on asynchronous results go through it.
class MainWindowEndToEnd : public test::EngineDashboardFixture {
  protected:
    void SetUp() override {
        // The cancel scene shows only while connecting.
        connectDelay_ = std::chrono::milliseconds(1000);
        EngineFixture::SetUp();
        setUp();
        engine_ = engine();
        DashboardServices services;
        auto& context = services.context;
        context = engineContext();
        context.presenter = presenter_;
        context.workspace = workspace_;
        context.catalogue = fetcher_;
        context.engine = engine_;
        // A fixed date keeps whatever reads it the same from run to run.
        context.referenceDateNow = [] { return 800000000.5; };
        connectEngine(services, engine_);
        // Copied only after connectEngine has had the services, and before the gate is made: the
        // gate's alert factory reads this member when it is called, long after the local is gone.
        services_ = services;
        gate_ = std::make_shared<kit::ConnectGate>(
            user_, [this] { return kit::Alert::make(services_.context); }, &center_);

        MainWindowServices main;
        main.dashboard = services;
        main.gate = gate_;
        // Port forwarding plays no part in these tests, so a request is swallowed and its
        // completion is not called.
        main.portForwarding = [](nlohmann::json, auto) {};
        main.getConnectedInfo = connectedInfoFrom(engine_);
        main.connectedDate = connectedDateFrom(sdk_);
        main.versionString = "2.5.0 (7)";
        // Must come before instantiate, which looks the main page up in the shared registry by
        // storyboard and scene name.
        registerMainWindowScenes(main);
        window_ = std::make_unique<MainWindowController>();
        QWidget* page = kit::SceneRegistry::shared().instantiate("Main", "AppMainViewController",
                                                                 window_.get());
        // The cast gives null if the registered scene builds another type. The window owns the
        // page; this pointer only borrows it.
        appMain_ = dynamic_cast<AppMainViewController*>(page);
        window_->setCentralWidget(page);
    }
    void TearDown() override {
        // The window goes first, while the registry, engine and services its widgets use still
        // exist. The registry is shared by the process, so it is emptied for the next test.
        window_.reset();
        kit::SceneRegistry::shared().clear();
        EngineFixture::TearDown();
    }
    // Runs the manual main queue and Qt's events until `done` (the time-out only stops a hang).
    bool pump(const std::function<bool()>& done) {
        return event_wait::runEventsUntil(
            [&] {
                // Drained before the condition is read, so the condition sees the effect of work
                // queued since the last round.
                mainQueue_->drain();
                return done();
            },
            std::chrono::seconds(30));
    }
    template <typename T>
    T* find(const char* name) const {
        // Searches all descendants and gives null when none matches both name and type, as happens
        // while a scene is not yet built.
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    // The window shown until its first tile has zoomed in: a user clicks it once it shows. The
    // tile's appearance asks the SDK stand-in for its recommended location; the click waits for
    // that answer, as it did when the tile appeared at once.
    bool showFirstTile() {
        // Capturing starts before the window shows; an answer logged earlier would be missed and
        // the wait would run to its time-out.
        platform::testing::LogCapture log;
        auto answered = [&] {
            for (const auto& line : log.lines()) {
                if (line.find("[RECOMMENDED LOCATION]") != std::string::npos) return true;
            }
            return false;
        };
        window_->show();
        return pump([&] {
            // Looked up anew in every round, since the tile may not exist at first.
            auto* tile = find<QPushButton>("recommendedButton");
            return tile != nullptr && tile->isVisible() && answered();
        });
    }

    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<engine::Engine> engine_;
    // Outlives SetUp for the gate's alert factory.
    DashboardServices services_;
    std::shared_ptr<kit::ConnectGate> gate_;
    std::unique_ptr<MainWindowController> window_;
    // Dangles once TearDown resets the window.
    AppMainViewController* appMain_ = nullptr;
};

TEST_F(MainWindowEndToEnd, FirstTileConnectsThenTheButtonDisconnectsAndTheRecentTileRemembers) {
    const std::string code = firstCountryCode();
    catalogue::Server recommended(code, "Recommended " + code, catalogue::ServerType::Country,
                                  code);
    // Stored before the window shows, so the first tile has a location to offer when it appears.
    appPreferences_->setRecommendedServer(std::optional(recommended));
    ASSERT_TRUE(showFirstTile());
    auto* bottom = find<ConnectionBottomController>("connectionBottom");
    find<QPushButton>("recommendedButton")->click();

    ASSERT_TRUE(pump([&] { return bottom->currentScene() == QStringLiteral("segueCancel"); }))
        << "the cancel scene while connecting";
    ASSERT_TRUE(pump([&] { return !find<QLabel>("connectedIp")->text().isEmpty(); }));
    // The cancel scene leaves as a shrinking snapshot.
    ASSERT_TRUE(pump([&] { return bottom->currentScene().isEmpty(); }));
    auto* clock = find<QLabel>("connectedTime");
    // The prefix accepts 0:00:00 to 0:00:09, which leaves room for a slow run but not for a clock
    // starting from a wrong time.
    EXPECT_TRUE(clock->text().startsWith(QStringLiteral("0:00:0"))) << clock->text().toStdString();
    // The clock ticks on the services' timers from the SDK's connected-since time.
    auto* location = find<ConnectionLocationController>("connectionLocation");
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->panel().clockRunning());
    // The services' timers move only by hand here, so a tick needs no real second of waiting.
    timers_->advance(std::chrono::seconds(1));
    EXPECT_TRUE(clock->text().startsWith(QStringLiteral("0:00:0")));
    ASSERT_TRUE(pump([&] { return !clock->text().isEmpty(); }));
    EXPECT_TRUE(clock->text().startsWith(QStringLiteral("0:00:0")));
    ASSERT_TRUE(pump([&] {
        // A label not yet built counts as no traffic yet, instead of being dereferenced.
        return find<QLabel>("lbldataIn") &&
               find<QLabel>("lbldataIn")->text() != QStringLiteral("0 KB");
    })) << "traffic arrives";

    // The connect button disconnects; the recent tile then names the location.
    auto* button = find<ConnectButtonController>("buttonConnect");
    // A real mouse event at a point in the button's own coordinates, so the button's mouse
    // handling is tested too.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(70, 70));
    ASSERT_TRUE(pump([&] { return bottom->currentScene() == QStringLiteral("segueRecent"); }));
    auto* recent = find<QPushButton>("recentButton");
    ASSERT_NE(recent, nullptr);
    // The scene name changes before the tile itself is visible, so visibility needs its own wait.
    ASSERT_TRUE(pump([&] { return recent->isVisible(); })) << "the recent tile zooms in";
    EXPECT_FALSE(recent->text().isEmpty());
    EXPECT_FALSE(find<QLabel>("connectedTime")->isVisible());
    EXPECT_FALSE(location->panel().clockRunning()) << "the clock stops with the connection";
    // The presenter records alerts instead of showing them: the whole round trip must raise none.
    EXPECT_TRUE(presenter_->shown.empty());
}

// The keyboard reaches the connect button with Tab; there Space connects and a ring shows.
TEST_F(MainWindowEndToEnd, TabReachesTheConnectButtonAndSpaceClicksIt) {
    const std::string code = firstCountryCode();
    appPreferences_->setRecommendedServer(std::optional(
        catalogue::Server(code, "Recommended " + code, catalogue::ServerType::Country, code)));
    ASSERT_TRUE(showFirstTile());
    // Qt reports a focus widget only for the active window, and the loop below steers by it.
    QApplication::setActiveWindow(window_.get());
    auto* button = find<ConnectButtonController>("buttonConnect");
    ASSERT_NE(button, nullptr);
    bool reached = false;
    // The bound ends the walk if focus circles without meeting the button. With nothing focused,
    // the key goes to the window.
    for (int press = 0; press < 60 && !reached; ++press) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window_.get(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == button;
    }
    ASSERT_TRUE(reached) << "Tab never reached the connect button";
    EXPECT_TRUE(button->findChild<QWidget*>(QStringLiteral("focusRing"))->isVisible());
    auto* bottom = find<ConnectionBottomController>("connectionBottom");
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(pump([&] {
        // Either sign will do: the cancel scene is passing, and an address proves that the
        // connection was already made.
        return bottom->currentScene() == QStringLiteral("segueCancel") ||
               !find<QLabel>("connectedIp")->text().isEmpty();
    })) << "Space connects";
}

TEST_F(MainWindowEndToEnd, TrayConnectBringsTheDashboardForward) {
    const std::string code = firstCountryCode();
    appPreferences_->setRecommendedServer(
        std::optional(catalogue::Server(code, code, catalogue::ServerType::Country, code)));
    ASSERT_TRUE(showFirstTile()) << "the dashboard shows its first tile";
    // Leaves the home page first, so that the later return to index 0 can only come from the
    // tray's connect.
    center_.post(kAppShowController, std::any(Tab::Locations));
    auto* container = appMain_->dashboardController();
    ASSERT_TRUE(pump([&] { return container->currentIndex() == 1; }));
    ASSERT_NE(appMain_->statusMenu(), nullptr);
    appMain_->statusMenu()->model().toggleConnect();
    ASSERT_TRUE(pump([&] { return container->currentIndex() == 0; }));
    // The same toggle both connects and disconnects, so the second call waits until the connection
    // is up.
    ASSERT_TRUE(waitForState(engine::EngineConnectionState::Connected));
    appMain_->statusMenu()->model().toggleConnect();
    ASSERT_TRUE(pump([&] { return sdk_->sharedManager()->status() != 3; }));
}

}  // namespace
}  // namespace qox::dashboard
