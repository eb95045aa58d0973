// The running app's wiring in process: a signed-in user reaches the main window's dashboard on
// the initial screen's signed-in tab, and closing the window then only hides it.
#include "app/dashboard_wiring.h"
#include "app/app_wiring.h"
#include "app_graph_fixture.h"
#include "event_pump.h"
#include "ui/dashboard/dashboard_scenes.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/alert.h"
#include "ui/kit/scene_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"

#include <QApplication>
#include <QElapsedTimer>

namespace qox::app {
namespace {

class DashboardWiringTest : public AppGraphFixture {
  protected:
    // Runs Qt's events until `done`, 5 s at most.
    static bool pump(const std::function<bool()>& done) {
        return testing::pumpUntil(done, std::chrono::seconds(5));
    }
};

TEST_F(DashboardWiringTest, SigningInShowsTheDashboardAndClosingThenHidesTheWindow) {
    auto graph = build().value();
    AppWiring wiring(graph, {[] { return true; }, [] {}});
    auto& window = wiring.window();
    auto* initial =
        static_cast<launch::InitialViewController*>(kit::SceneRegistry::shared().instantiate(
            launch::SplashViewController::kStoryboard, launch::SplashViewController::kInitialScene,
            &window));
    ASSERT_NE(initial, nullptr);
    window.setContent(initial);
    window.show();
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // Signed out: no tray item yet, so closing still goes the quit way.
    EXPECT_FALSE(hideOnClose(window));
    EXPECT_TRUE(window.isVisible());

    platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
    graph->makeUser()->setLoggedIn(true);
    ASSERT_TRUE(pump([&] { return initial->selectedTab() == 1; }));

    // The signed-in tab is the main window's page, its first page the connect screen carrying
    // the main window's scenes (registered after, and over, the plain connect screen).
    auto* appMain = dynamic_cast<dashboard::AppMainViewController*>(
        initial->findChild<QWidget*>(QStringLiteral("appMain")));
    ASSERT_NE(appMain, nullptr);
    ASSERT_TRUE(pump([&] { return appMain->isVisible() && appMain->statusMenu(); }));
    auto* pages = appMain->dashboardController();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_NE(pages->currentWidget()->findChild<QWidget*>(QStringLiteral("dashboardHome")),
              nullptr);
    for (const char* name : {"buttonConnect", "connectionLocation", "connectionBottom"}) {
        EXPECT_NE(window.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QStringLiteral(QOX_APP_GRABS_DIR "/signed_in_dashboard.png")));

    // Closing hides; the tray's open item brings the window back.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(appMain->statusMenu(), nullptr) << "the app runs on behind its tray item";
    dashboard::StatusMenu::showApplication();
    EXPECT_TRUE(window.isVisible());
}

// Every reconnect and firewall lift of the app reaches the SDK through the graph's one set of
// controls: each entry leaves the same marks on the real SDK stand-in.
TEST_F(DashboardWiringTest, ReconnectsAndFirewallLiftsGoThroughTheOneControls) {
    auto graph = build().value();
    auto launchEngine = graph->makeDefaultEngine();
    launchEngine->initializeSDK();
    auto manager = graph->sdk()->sharedManager();
    ASSERT_NE(manager, nullptr);
    const auto context = graph->alertContext();
    const auto services = dashboard::makeDashboardServices(
        context, std::make_shared<engine::Engine>(graph->makeEngineServices()), graph->notifier());
    EXPECT_EQ(context.vpn, graph->vpnControls());
    EXPECT_EQ(services.context.vpn, graph->vpnControls());

    const struct {
        const char* entry;
        std::function<void()> run;
    } reconnects[] = {
        {"the countdown alert's reconnect",
         [&] {
             kit::Alert::make(context)->unableToConnectAction(kit::AlertSpec::kFirstButton, {});
         }},
        {"the dashboard's reconnect", [&] { services.reconnect(); }},
        {"the wake's reconnect", [&] { launchEngine->reconnect("12345.5"); }},
    };
    for (const auto& c : reconnects) {
        SCOPED_TRACE(c.entry);
        manager->setInternetConnectivityCheck(true);
        graph->makeAppPreferences()->setOnGoingConnectionId(std::string("old"));
        c.run();
        EXPECT_FALSE(manager->internetConnectivityCheck());
        const auto attempt = graph->makeAppPreferences()->onGoingConnectionId();
        ASSERT_TRUE(attempt.has_value());
        EXPECT_NE(*attempt, "old");
    }

    const struct {
        const char* entry;
        std::function<void(std::function<void()> answered)> run;
    } lifts[] = {
        {"the quit",
         [&](auto answered) { launchEngine->disableFirewall([answered](bool) { answered(); }); }},
        {"the countdown alert's resume",
         [&](auto answered) {
             kit::Alert::make(context)->unableToConnectAction(kit::AlertSpec::kSecondButton, {});
             answered();
         }},
        {"the cancel question",
         [&](auto answered) {
             kit::Alert::make(context)->cancelConnectionAction(kit::AlertSpec::kFirstButton);
             answered();
         }},
    };
    auto& firewall = graph->sdk()->firewallManager();
    for (const auto& c : lifts) {
        SCOPED_TRACE(c.entry);
        const auto before = firewall.disableMark();
        bool answered = false;
        c.run([&answered] { answered = true; });
        EXPECT_EQ(firewall.disableMark(), before + 1);
        // No helper listens here: the answer still comes, on the main queue.
        EXPECT_TRUE(pump([&] { return answered; }));
    }
}

}  // namespace
}  // namespace qox::app
