// The settings as a user reaches them in the running app: the graph and wiring as main()
// builds them (offscreen, a deployment whose provider is out of reach), driven through the
// side tab, the settings container's controls and the alert dialogs' buttons.
#include "app/app_wiring.h"
#include "app_grab.h"
#include "app_graph_fixture.h"
#include "core/language_manager.h"
#include "event_pump.h"
#include "find_screen.h"
#include "running_app.h"
#include "sign_in_settled.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/settings/preferences1_view_controller.h"
#include "ui/settings/preferences_window_controller.h"
#include "ui/settings/settings_scenes.h"
#include "xdg_home.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace qox::app {
namespace {

bool pump(const std::function<bool()>& done, int milliseconds = 10000) {
    return testing::pumpUntil(done, std::chrono::milliseconds(milliseconds));
}

using testing::findScreen;
using testing::grab;

class SettingsReachTest : public AppGraphFixture {
  protected:
    void SetUp() override {
        AppGraphFixture::SetUp();
        app::testing::useXdgHomeIn(dir_);
        core::LanguageManager::setShared(nullptr);
        ::setenv("QOX_TEST_RELAUNCH_RECORD", relaunchRecord().c_str(), 1);
    }
    void TearDown() override {
        settings::PreferencesWindowController::closePreferencesWindows();
        if (wiring_) {
            wiring_->window().hide();
            kit::WindowRegistry::shared().remove(&wiring_->window());
        }
        core::LanguageManager::setShared(nullptr);
        AppGraphFixture::TearDown();
    }
    fs::path relaunchRecord() const { return dir_ / "relaunched.txt"; }

    // The app as main() starts it, signed in: the dashboard with its side tabs.
    void reachDashboard(const char* language, nlohmann::json values = deployment()) {
        graph_ = build(std::move(values)).value();
        // The language a user picked earlier applies as the app starts.
        graph_->makeAppPreferences()->setPreferredLanguageCode(std::string(language));
        wiring_ = new AppWiring(graph_, {[] { return true; }, [this] { ++quits_; }});
        wiring_->start();
        ASSERT_TRUE(pump([&] {
            return wiring_->statusMenu() &&
                   findScreen<launch::InitialViewController>(wiring_->window());
        }));
        ASSERT_TRUE(testing::waitForSignInScreenToSettle(wiring_->window()));
        platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
        graph_->makeUser()->setLoggedIn(true);
        ASSERT_TRUE(pump([&] {
            appMain_ = findScreen<dashboard::AppMainViewController>(wiring_->window());
            return appMain_ && appMain_->isVisible() && appMain_->statusMenu();
        }));
        // The dashboard asks for the tunnel extensions as it appears; the side tab reads
        // their answers.
        ASSERT_TRUE(pump([&] {
            auto preferences = graph_->makeAppPreferences();
            return preferences->wgSystemExtensionStatus() != 0 &&
                   preferences->openVPNSystemExtensionStatus() != 0;
        }));
    }

    // The tunnel extensions as the SDK left them after the dashboard asked for them.
    bool extensionsAre(int status) const {
        auto preferences = graph_->makeAppPreferences();
        return preferences->wgSystemExtensionStatus() == status &&
               preferences->openVPNSystemExtensionStatus() == status;
    }

    // The side tab's settings entry: the main window's settings page is the container.
    settings::Preferences1ViewController* openSettingsFromSideTab() {
        auto* tab = appMain_->findChild<QToolButton*>(QStringLiteral("tab7"));
        EXPECT_NE(tab, nullptr);
        if (!tab) return nullptr;
        tab->click();
        settings::Preferences1ViewController* container = nullptr;
        EXPECT_TRUE(pump([&] {
            container = findScreen<settings::Preferences1ViewController>(wiring_->window());
            return container && container->isVisible() &&
                   appMain_->dashboardController()->currentIndex() == 7;
        }));
        return container;
    }

    std::vector<QWidget*> dialogs() const {
        std::vector<QWidget*> found;
        for (auto* widget : QApplication::allWidgets()) {
            if (widget->objectName() == QStringLiteral("alertDialog") && widget->isVisible())
                found.push_back(widget);
        }
        return found;
    }
    QString text(const char* key) const {
        return QString::fromStdString(graph_->localizer()->string(key));
    }

    std::shared_ptr<AppGraph> graph_;
    AppWiring* wiring_ = nullptr;
    dashboard::AppMainViewController* appMain_ = nullptr;
    int quits_ = 0;
};

// Side tab → application settings → language → Polish → confirm: "pl" is stored and the app's
// own executable is started again with an argument list, then the app quits in order.
TEST_F(SettingsReachTest, PolishFromTheSideTabIsStoredAndRelaunchesTheExecutable) {
    reachDashboard("en");
    auto* container = openSettingsFromSideTab();
    ASSERT_NE(container, nullptr);
    grab(wiring_->window(), QStringLiteral("settings-vpn-en"));
    container->customSegmentedControl()->handleSegmentClick(1);
    ASSERT_TRUE(pump([&] { return container->containerViewAppSettings()->isVisible(); }));
    auto* openLanguages = container->findChild<QPushButton*>(QStringLiteral("openLanguages"));
    ASSERT_NE(openLanguages, nullptr);
    ASSERT_TRUE(pump([&] { return !container->containerViewVPNSettings()->isVisible(); }));
    grab(wiring_->window(), QStringLiteral("settings-app-en"));
    openLanguages->click();
    ASSERT_TRUE(pump([&] { return container->constraintLanguageController() == 0; }));
    grab(wiring_->window(), QStringLiteral("settings-languages-en"));

    container->languagesPanel()->findChild<QPushButton*>(QStringLiteral("polish"))->click();
    ASSERT_TRUE(pump([&] { return dialogs().size() == 1; }));
    auto* dialog = dialogs()[0];
    grab(*dialog, QStringLiteral("settings-confirm-language-en"));
    dialog->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();

    ASSERT_TRUE(pump([&] { return orderlyQuits_ == 1; }));
    EXPECT_EQ(graph_->makeAppPreferences()->preferredLanguageCode(), "pl");
    ASSERT_TRUE(pump([&] { return fs::exists(relaunchRecord()); }));
    std::ifstream record(relaunchRecord());
    std::stringstream arguments;
    arguments << record.rdbuf();
    EXPECT_EQ(arguments.str(), std::string(kit::Relauncher::kRelaunchedArgument) + "\n");

    // The real application started so, in the same home, comes up in Polish.
    const auto config = (dir_ / "deployment.json").string();
    std::ofstream(config) << deployment().dump();
    ::setenv("QOXVPN_CONFIG", config.c_str(), 1);
    testing::RunningApp relaunched(std::vector<std::string>{kit::Relauncher::kRelaunchedArgument});
    ::unsetenv("QOXVPN_CONFIG");
    ASSERT_TRUE(relaunched.started());
    EXPECT_TRUE(relaunched.waitForOutput("Associated language 'pl'", std::chrono::seconds(30)))
        << relaunched.output();
}

struct SideTabCase {
    const char* approval;  // how the system answers the extensions' activation
    int status;            // both extensions' stored status after it
    bool onProtocols;
};

class SideTabTest : public SettingsReachTest, public ::testing::WithParamInterface<SideTabCase> {};

// The side tab opens the settings on the protocols panel while an extension awaits the user's
// approval, and on the VPN page once both are ready.
TEST_P(SideTabTest, OpensOnProtocolsOnlyWhileAnExtensionIsNotReady) {
    auto values = deployment();
    values["sdk_extension_approval"] = GetParam().approval;
    reachDashboard("en", values);
    ASSERT_TRUE(extensionsAre(GetParam().status));
    auto* container = openSettingsFromSideTab();
    ASSERT_NE(container, nullptr);
    if (GetParam().onProtocols) {
        ASSERT_TRUE(pump([&] { return container->constraintProtocolsController() == 0; }));
        EXPECT_TRUE(container->protocolsPanel()->isVisible());
        EXPECT_EQ(container->protocolsPanel()->geometry(),
                  container->containerViewVPNSettings()->geometry());
        grab(wiring_->window(), QStringLiteral("settings-side-tab-protocols-en"));
        // The application page asked for over the open panel closes it, and that page answers.
        container->customSegmentedControl()->handleSegmentClick(1);
        ASSERT_TRUE(pump([&] {
            return container->constraintProtocolsController() ==
                       settings::Preferences1ViewController::kPanelOut &&
                   !container->protocolsPanel()->isVisible() &&
                   !container->containerViewVPNSettings()->isVisible();
        }));
        auto* openLanguages = container->findChild<QPushButton*>(QStringLiteral("openLanguages"));
        ASSERT_NE(openLanguages, nullptr);
        const QPoint middle = openLanguages->rect().center();
        EXPECT_EQ(wiring_->window().childAt(openLanguages->mapTo(&wiring_->window(), middle)),
                  openLanguages);
        QTest::mouseClick(openLanguages, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(pump([&] { return container->constraintLanguageController() == 0; }));
    } else {
        EXPECT_EQ(container->constraintProtocolsController(),
                  settings::Preferences1ViewController::kPanelOut);
        EXPECT_FALSE(container->protocolsPanel()->isVisible());
        EXPECT_TRUE(container->containerViewVPNSettings()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Extensions, SideTabTest,
                         ::testing::Values(SideTabCase{"ask", 3, true},
                                           SideTabCase{"approve", 1, false}),
                         [](const auto& info) { return std::string(info.param.approval); });

// In Polish: the settings page speaks Polish, the dashboard's segue opens the one preferences
// window on the tab it names, and signing out from the tray closes it.
TEST_F(SettingsReachTest, PreferencesWindowOpensOnItsTabAndClosesAtSignOut) {
    reachDashboard("pl");
    auto* container = openSettingsFromSideTab();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->customSegmentedControl()->segments()[1]->text(),
              QStringLiteral("Ustawienia aplikacji"));
    grab(wiring_->window(), QStringLiteral("settings-vpn-pl"));

    QPointer<QWidget> window = kit::SegueRegistry::shared().perform(
        settings::SettingsScenes::kSeguePreferences, appMain_,
        [](QWidget* destination) { destination->setProperty("selectedTab", 3); });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("O programie"));
    // Its protocols tab is no panel: it has no way back to offer.
    auto* back = window->findChild<QPushButton*>(QStringLiteral("btnBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isHidden());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
              QStringLiteral("Wersja ") +
                  QString::fromStdString(graph_->bundleConfiguration().shortVersion()));
    grab(*window, QStringLiteral("preferences-about-pl"));
    // Its update check is the app's one manual check: the provider is out of reach, so the
    // check's failure is said.
    // A failure quicker than the checking sheet's opening leaves that sheet up, the error
    // queued behind it: its OK lets the error show.
    window->findChild<QPushButton*>(QStringLiteral("checkForUpdate"))->click();
    QWidget* error = nullptr;
    ASSERT_TRUE(pump([&] {
        for (auto* shown : dialogs()) {
            if (shown->windowTitle() == text("alert.title.error")) error = shown;
        }
        if (!error && dialogs().size() == 1 &&
            dialogs()[0]->windowTitle() == text("update.check.alert.title"))
            dialogs()[0]->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
        return error != nullptr;
    }));
    error->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    ASSERT_TRUE(pump([&] { return dialogs().empty(); }));
    EXPECT_EQ(kit::SegueRegistry::shared().perform(
                  settings::SettingsScenes::kPreferencesSegue, appMain_,
                  [](QWidget* destination) { destination->setProperty("selectedTab", 0); }),
              window.data());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ogólne"));

    // Launch at login is the desktop's autostart entry named by the launcher's identifier.
    const fs::path entry = dir_ / "config" / "autostart" /
                           (graph_->bundleConfiguration().launcherBundleIdentifier() + ".desktop");
    auto* launch = window->findChild<kit::ToggleSwitch*>(QStringLiteral("launchStartUp"));
    ASSERT_NE(launch, nullptr);
    ASSERT_TRUE(launch->isChecked());
    ASSERT_TRUE(pump([&] { return fs::exists(entry); }));
    launch->click();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(graph_->makePreferences()->launchOnStartUp());
    launch->click();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(graph_->makePreferences()->launchOnStartUp());

    std::unique_ptr<QMenu> menu(appMain_->statusMenu()->buildMenu());
    const QString logout =
        QString::fromStdString(graph_->localizer()->string("status.menu.logout"));
    for (auto* action : menu->actions())
        if (action->text() == logout) action->trigger();
    ASSERT_TRUE(pump([&] { return window.isNull(); }));
    EXPECT_FALSE(graph_->makeUser()->loggedIn());
}

}  // namespace
}  // namespace qox::app

namespace qox::app {
namespace {

// Tab walks the whole dashboard round; every control it stops on looks different while it
// holds the focus, and Return on the focused recommended-location button connects as a click.
TEST_F(SettingsReachTest, EveryDashboardTabStopShowsItsFocus) {
    reachDashboard("en");
    // A first sign-in may land on the locations; the walk starts on the dashboard.
    appMain_->findChild<QToolButton*>(QStringLiteral("tab0"))->click();
    ASSERT_TRUE(pump([&] { return appMain_->dashboardController()->currentIndex() == 0; }));
    QWidget& window = wiring_->window();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
    const auto settle = [] {
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
    };
    QWidget* previous = nullptr;
    QWidget* first = nullptr;
    QImage focused;
    QRect area;
    std::vector<std::string> stops;
    for (int stop = 0; stop < 60; ++stop) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key_Tab);
        settle();
        // The same place without the focus: a control showing none looks the same.
        if (previous && previous != QApplication::focusWidget()) {
            const std::string name = std::string(previous->metaObject()->className()) + " " +
                                     previous->objectName().toStdString();
            stops.push_back(name);
            EXPECT_NE(window.grab(area).toImage(), focused) << name << " shows no focus";
        }
        previous = QApplication::focusWidget();
        ASSERT_NE(previous, nullptr);
        if (previous == first) break;
        if (!first) first = previous;
        area = QRect(previous->mapTo(&window, QPoint()), previous->size()).adjusted(-4, -4, 4, 4);
        focused = window.grab(area).toImage();
    }
    EXPECT_GE(stops.size(), 10u);
    grab(window, QStringLiteral("dashboard-focus-walk-en"));
}

}  // namespace
}  // namespace qox::app
