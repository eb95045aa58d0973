#include "../../platform/log_capture.h"
#include "dashboard_test_support.h"
#include "event_wait.h"
#include "slide_test_support.h"

#include "core/app_notification.h"
#include "platform/log.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/cursor_changing_view.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/dashboard_scenes.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/main_window_scenes.h"
#include "ui/dashboard/notification_bar_view.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using State = StateEvent::State;
using namespace std::chrono_literals;

core::AppNotification record(std::string id, std::string type, std::string title,
                             std::optional<std::string> action = std::nullopt,
                             std::optional<std::string> value = std::nullopt) {
    core::AppNotification notification;
    notification.id = std::move(id);
    notification.type = std::move(type);
    notification.title = std::move(title);
    notification.message = "Tap to see what is new in this version.";
    if (action) {
        notification.ctaPrimaryTitle = "Open";
        notification.ctaPrimaryAction = action;
        notification.ctaPrimaryValue = value;
    }
    return notification;
}

struct MainWindowTest : ::testing::Test, test::DashboardServicesFixture {
    MainWindowTest() {
        appPreferences->setRecommendedServer(
            std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
        appPreferences->setOpenVPNSystemExtensionStatus(1);
        appPreferences->setWgSystemExtensionStatus(1);
        user->setIsUserNotMigratedToEmail(false);
        MainWindowServices main;
        main.dashboard = services;
        main.gate = gate;
        main.portForwarding = [](nlohmann::json, auto) {};
        main.getConnectedInfo = [](auto completion) {
            completion(ConnectedInfo{"Frankfurt", "DE", "185.100.200.17"});
        };
        main.connectedDate = [this] { return connectedSince; };
        main.fetchNotifications = [this] {
            return Result<std::vector<core::AppNotification>>(records);
        };
        main.notificationHooks.fileExists = [](const std::string&) { return false; };
        main.versionString = "2.5.0 (7)";
        registerMainWindowScenes(main);
        window = std::make_unique<MainWindowController>();
        auto* page =
            kit::SceneRegistry::shared().instantiate("Main", "AppMainViewController", window.get());
        appMain = dynamic_cast<AppMainViewController*>(page);
        window->setCentralWidget(page);
        window->resize(760, 500);
    }
    ~MainWindowTest() override {
        window.reset();
        kit::SceneRegistry::shared().clear();
    }
    void post(State state, std::int64_t code = 0) {
        postState(state, code);
        QCoreApplication::processEvents();
    }
    static QString grab(QWidget* widget, const QString& name) {
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        const QString path = QStringLiteral(QOX_GRABS_DIR "/mainwindow-%1.png").arg(name);
        test::finishSlides(widget);
        widget->grab().toImage().save(path);
        return path;
    }
    // Waits as QTest::qWait does: the deletions asked for meanwhile are done before `done` is
    // read, so no widget found after the wait is one already on its way out.
    template <typename Predicate>
    static bool waitUntil(Predicate done) {
        return event_wait::runEventsUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return done();
            },
            2000ms);
    }
    // Bounded wait for the page fade to end.
    void waitForPage(int index) {
        waitUntil([&] { return appMain->dashboardController()->currentIndex() == index; });
    }
    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Whether a zoom's snapshot lies in the bottom area (no meta-object of its own: found by
    // its C++ type).
    static bool zooming(QWidget* bottom) { return test::snapshotIn(bottom) != nullptr; }
    // Bounded wait for the bottom area's zooms to end on `scene` ("" for none).
    static bool settleBottom(ConnectionBottomController* bottom, const QString& scene) {
        auto settled = [&] {
            if (bottom->currentScene() != scene) return false;
            if (zooming(bottom)) return false;
            auto* shown = bottom->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            return scene.isEmpty() || (shown != nullptr && shown->isVisible());
        };
        return waitUntil(settled);
    }

    std::optional<std::chrono::system_clock::time_point> connectedSince;
    std::vector<core::AppNotification> records;
    std::unique_ptr<MainWindowController> window;
    AppMainViewController* appMain = nullptr;
};

TEST_F(MainWindowTest, StatesAreGrabbed) {
    ASSERT_NE(appMain, nullptr);
    window->show();
    QCoreApplication::processEvents();
    auto* bottom = find<ConnectionBottomController>("connectionBottom");
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->currentScene(), QStringLiteral("segueDashboardFirst"));
    // The tile zooms in from its snapshot: the real one takes no clicks before the end.
    ASSERT_TRUE(zooming(bottom));
    EXPECT_FALSE(find<QWidget>("DashboardFirstController")->isVisible());
    ASSERT_TRUE(settleBottom(bottom, QStringLiteral("segueDashboardFirst")));
    EXPECT_EQ(find<QLabel>("locationName")->text(), QStringLiteral("Germany"));
    const QString disconnected = grab(window.get(), QStringLiteral("Disconnected"));

    vpn->currentStatus = 2;
    appPreferences->setOnGoingConnectionId(std::string("7"));
    post(State::Connecting);
    // The tile leaves as a shrinking snapshot; the cancel scene follows once it has gone.
    EXPECT_EQ(bottom->currentScene(), QStringLiteral("segueDashboardFirst"));
    ASSERT_TRUE(settleBottom(bottom, QStringLiteral("segueCancel")));
    ASSERT_NE(find<QPushButton>("cancelConnection"), nullptr);
    grab(window.get(), QStringLiteral("Connecting"));

    vpn->currentStatus = 3;
    connectedSince = std::chrono::system_clock::now() - std::chrono::seconds(3725);
    post(State::Connected);
    ASSERT_TRUE(settleBottom(bottom, QString()));
    EXPECT_EQ(find<QLabel>("connectedIp")->text(), QStringLiteral("185.100.200.17"));
    {
        // A long address and an hour of clock share the narrow column, both whole.
        QCoreApplication::processEvents();
        const auto* ip = find<QLabel>("connectedIp");
        const auto* clock = find<QLabel>("connectedTime");
        EXPECT_GE(ip->width(), ip->fontMetrics().horizontalAdvance(ip->text()));
        EXPECT_GE(clock->width(), clock->fontMetrics().horizontalAdvance(clock->text()));
    }
    EXPECT_TRUE(find<QLabel>("connectedTime")->text().startsWith(QStringLiteral("1:02:0")));
    EXPECT_TRUE(find<QLabel>("connectedTime")->isVisible());
    // With no tile to show, the bottom gives its room to what stands above it.
    QCoreApplication::processEvents();
    EXPECT_EQ(bottom->height(), 0);
    grab(window.get(), QStringLiteral("Connected"));

    vpn->currentStatus = 0;
    post(State::UnableToConnect, 42);
    auto* bar = find<NotificationBarView>("notificationBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible()) << "the cannot-connect notice";
    EXPECT_FALSE(find<QLabel>("connectedTime")->isVisible());
    ASSERT_FALSE(bottom->currentScene().isEmpty());
    ASSERT_TRUE(settleBottom(bottom, bottom->currentScene()));
    QCoreApplication::processEvents();
    EXPECT_GT(bottom->height(), 0);
    const QString unable = grab(window.get(), QStringLiteral("UnableToConnect"));
    const QImage image(unable);
    // The bar's red shows along the top of the page.
    const QColor red = QColor::fromRgbF(0.98f, 0.41f, 0.38f);
    const QPoint inBar = bar->mapTo(window.get(), QPoint(bar->width() - 4, bar->height() / 2));
    const QColor pixel = image.pixelColor(inBar * image.devicePixelRatio());
    EXPECT_LT(std::abs(pixel.red() - red.red()) + std::abs(pixel.green() - red.green()), 40);
    EXPECT_NE(QImage(disconnected).pixelColor(inBar), pixel) << "no bar while disconnected";
}

// A failure whose record names no button still offers what it leads to: here, with the
// attempt's properties and no action, the troubleshooting page.
TEST_F(MainWindowTest, TheCannotConnectNoticeOffersTheFailuresAction) {
    ASSERT_NE(appMain, nullptr);
    window->show();
    QCoreApplication::processEvents();
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer->setLanguage(language));
        auto error = std::make_shared<core::AppError>();
        error->code = 5020;
        stores.center.post(kVPNStateNotification,
                           std::any(StateEvent{State::UnableToConnect, error, false}),
                           nlohmann::json{{"server_ip", "185.0.2.17"}});
        QCoreApplication::processEvents();
        auto* button = find<QPushButton>("notificationPrimary");
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), std::string(language) == "pl" ? QStringLiteral("Rozwiąż problem")
                                                                : QStringLiteral("Troubleshoot"));
        grab(window.get(), QStringLiteral("UnableToConnect-action-%1").arg(language));
        auto* states = dynamic_cast<ConnectionStateViewController*>(
            find<QWidget>("ConnectionStateViewController"));
        ASSERT_NE(states, nullptr);
        EXPECT_EQ(states->currentIndex(), 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(states->currentIndex(), 1) << "the troubleshooting page";
        post(State::Connecting);
        EXPECT_EQ(states->currentIndex(), 0);
    }
    ASSERT_TRUE(localizer->setLanguage("en"));
}

TEST_F(MainWindowTest, NotificationCentreListsSeededRecordsAndPostsTheirActions) {
    records = {record("n1", "billing", "Renew <b>now</b>", "url", "https://www.example.test/renew"),
               record("n2", "marketing", "New locations")};
    window->show();
    stores.center.post(kOpenViewController, std::any(Tab::Notifications));
    waitForPage(2);
    ASSERT_EQ(appMain->dashboardController()->currentIndex(), 2);
    auto* row = find<QWidget>("notification_n1");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(find<QWidget>("notification_n2"), nullptr);
    EXPECT_FALSE(find<QLabel>("notificationsEmpty")->isVisible());
    grab(window.get(), QStringLiteral("notifications"));
    auto* cta = row->findChild<QPushButton*>(QStringLiteral("ctaPrimary"));
    ASSERT_NE(cta, nullptr);
    EXPECT_EQ(
        find<QWidget>("notification_n2")->findChild<QPushButton*>(QStringLiteral("ctaPrimary")),
        nullptr)
        << "no call to action, no button";
    cta->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->openedUrls, std::vector<std::string>{"https://www.example.test/renew"});
}

// Only the home page is built with the window; a page is built as its opening is asked for, so
// requests posted right after the opening already reach it.
TEST_F(MainWindowTest, PagesAreBuiltAtTheirFirstOpening) {
    window->show();
    auto* container = appMain->dashboardController();
    for (int index = 0; index < container->count(); ++index)
        EXPECT_EQ(container->isBuilt(index), index == 0) << index;
    stores.center.post(kAppShowController, std::any(Tab::Prefences));
    EXPECT_TRUE(container->isBuilt(static_cast<int>(Tab::Prefences)));
    EXPECT_FALSE(container->isBuilt(static_cast<int>(Tab::Locations)));
    QWidget* settings = container->page(static_cast<int>(Tab::Prefences));
    waitForPage(static_cast<int>(Tab::Prefences));
    EXPECT_EQ(container->currentWidget(), settings);
    EXPECT_EQ(settings->property("scene").toString(), QStringLiteral("PreferencesViewController"));
    EXPECT_EQ(container->page(container->count()), nullptr);
}

// A page whose scene nobody registered is a wiring fault: logged as an error, and the user
// sees an empty page rather than a stand-in text.
TEST_F(MainWindowTest, AnUnregisteredPageSceneIsLoggedAsAnError) {
    ASSERT_FALSE(kit::SceneRegistry::shared().contains("Main", "CountriesViewController"));
    std::vector<std::string> lines;
    QWidget* page = nullptr;
    {
        platform::testing::LogCapture log;
        page = appMain->dashboardController()->page(static_cast<int>(Tab::Locations));
        lines = log.lines();
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no page registered for scene CountriesViewController"),
              std::string::npos)
        << lines[0];
}

TEST_F(MainWindowTest, ContainerSwitchesAfterTheFadeAndIgnoresOtherObjects) {
    window->show();
    auto* container = appMain->dashboardController();
    EXPECT_EQ(container->count(), 10);
    stores.center.post(kOpenViewController, std::any(std::string("About")));
    stores.center.post(kOpenViewController);
    QCoreApplication::processEvents();
    EXPECT_EQ(container->currentIndex(), 0);
    stores.center.post(kOpenViewController, std::any(Tab::About));
    QCoreApplication::processEvents();
    EXPECT_EQ(container->currentIndex(), 0) << "the index changes once the fade ends";
    EXPECT_TRUE(container->isFading());
    // Asking again for the page on its way (a second click on its tab) leaves the fade running.
    QPointer<QPropertyAnimation> fade = container->findChildren<QPropertyAnimation*>().value(0);
    ASSERT_FALSE(fade.isNull());
    stores.center.post(kOpenViewController, std::any(Tab::About));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fade && fade->state() == QAbstractAnimation::Running);
    waitForPage(9);
    EXPECT_EQ(container->currentIndex(), 9);

    // The tab bar answers "AppShowController" and a Connecting state brings the dashboard back.
    stores.center.post(kAppShowController, std::any(Tab::Locations));
    QCoreApplication::processEvents();
    EXPECT_EQ(appMain->tabsController()->selectedTag(), 1);
    waitForPage(1);
    post(State::Connecting);
    waitForPage(0);
    EXPECT_EQ(container->currentIndex(), 0);
    EXPECT_EQ(appMain->tabsController()->selectedTag(), 0);
}

// A page asked for while another fades in is the one shown: the fade it stopped, deleted
// later, leaves the new fade's effect on the page they both leave.
TEST_F(MainWindowTest, APageAskedForDuringAFadeIsShownOnceItsOwnFadeEnds) {
    window->show();
    auto* container = appMain->dashboardController();
    stores.center.post(kOpenViewController, std::any(Tab::About));
    QCoreApplication::processEvents();
    ASSERT_TRUE(container->isFading());
    stores.center.post(kOpenViewController, std::any(Tab::Support1));
    waitForPage(static_cast<int>(Tab::Support1));
    EXPECT_EQ(container->currentIndex(), static_cast<int>(Tab::Support1));
    EXPECT_FALSE(container->isFading());
}

// A page fading out shows the window's fill through all of it, also under the parts that fill
// their own area (the waves square): a grab mid-fade holds nothing of what was under them
// before. Once the fade ends those parts fill their area again, for their cheap repaints.
TEST_F(MainWindowTest, APageFadesOverTheWindowsFillEvenWhereItsPartsFillTheirArea) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* container = appMain->dashboardController();
    QWidget* home = container->currentWidget();
    auto* waves = home->findChild<QWidget*>(QStringLiteral("dashboardWaves"));
    ASSERT_TRUE(waves && waves->isVisible() && waves->autoFillBackground());
    stores.center.post(kOpenViewController, std::any(Tab::About));
    QCoreApplication::processEvents();
    ASSERT_TRUE(container->isFading());
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(home->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    fade->setOpacity(0.5);  // halfway, whenever the fade's own frames come
    // What the window draws covers an image filled beforehand with any colour alike.
    const auto renderOver = [&](const QColor& under) {
        QImage image(window->size(), QImage::Format_RGB32);
        image.fill(under);
        window->render(&image);
        return image;
    };
    EXPECT_EQ(renderOver(Qt::magenta), renderOver(Qt::cyan));
    waitForPage(static_cast<int>(Tab::About));
    ASSERT_EQ(container->currentIndex(), static_cast<int>(Tab::About));
    EXPECT_EQ(home->graphicsEffect(), nullptr);
    EXPECT_EQ(waves->graphicsEffect(), nullptr);
}

TEST_F(MainWindowTest, OneStatusItemPerSignedInPeriodAndCloseHides) {
    window->show();
    QCoreApplication::processEvents();
    StatusMenu* first = appMain->statusMenu();
    ASSERT_NE(first, nullptr) << "made at appearance";
    stores.center.post(kLoggedInChanged, std::any(true));
    QCoreApplication::processEvents();
    EXPECT_EQ(appMain->statusMenu(), first) << "kept, not doubled";
    stores.center.post(kLoggedInChanged, std::any(false));
    QCoreApplication::processEvents();
    EXPECT_EQ(appMain->statusMenu(), nullptr);
    stores.center.post(kLoggedInChanged, std::any(true));
    stores.center.post(kLoggedInChanged, std::any(true));
    QCoreApplication::processEvents();
    EXPECT_NE(appMain->statusMenu(), nullptr);
    EXPECT_EQ(window->findChildren<QSystemTrayIcon*>().size() +
                  appMain->findChildren<QSystemTrayIcon*>().size(),
              0u)
        << "the tray icon is owned by the status item, not the window";

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    StatusMenu::showApplication();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, MenuOpensAndClosesItsTitles) {
    window->show();
    EXPECT_EQ(appMain->menuWidth(), 0);
    const QSize windowSize = window->size();
    const int pageWidth = appMain->dashboardController()->width();
    // The slide runs on real time; wait for its end rather than a fixed time, so a loaded
    // machine does not read a frame short of it.
    appMain->menuClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 140; }, 20000));
    // The open menu lies over the page: neither the page nor the window grows.
    EXPECT_EQ(appMain->dashboardController()->width(), pageWidth);
    EXPECT_EQ(window->size(), windowSize);
    auto* menu = appMain->findChild<QWidget*>(QStringLiteral("sideMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->height(), appMain->height());
    appMain->menuClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 0; }, 20000));
}

// Escape closes the side menu the ☰ button opened, and the keyboard is back where it was.
TEST_F(MainWindowTest, EscapeClosesTheOpenSideMenu) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* toggle = find<QToolButton>("menuButton");
    auto* places = find<QToolButton>("tab1");
    ASSERT_TRUE(toggle && places);
    places->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 140; }, 5000));
    grab(window.get(), QStringLiteral("SideMenuOpen"));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 0; }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), places);
    // The ☰ button opens it again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 140; }, 5000));
}

// Opened by the ☰ button, the side menu's entries come next for the keyboard, not the page the
// menu lies over; going back from the first entry returns to the button.
TEST_F(MainWindowTest, TheKeyboardGoesFromTheMenuButtonIntoTheOpenSideMenu) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* toggle = find<QToolButton>("menuButton");
    auto* home = find<QToolButton>("tab0");
    auto* places = find<QToolButton>("tab1");
    auto* menuPage = find<QToolButton>("tab8");
    ASSERT_TRUE(toggle && home && places && menuPage);
    // A page built after the window, with entries of its own under the open menu.
    QTest::mouseClick(menuPage, Qt::LeftButton);
    waitForPage(static_cast<int>(Tab::Tabs));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Down}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Down");
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 140; }, 5000));
        ASSERT_EQ(QApplication::focusWidget(), toggle);
        QTest::keyClick(toggle, key);
        EXPECT_EQ(QApplication::focusWidget(), home);
        QTest::keyClick(home, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), places);
        QTest::keyClick(places, Qt::Key_Backtab);
        QTest::keyClick(home, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), toggle);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return appMain->menuWidth() == 0; }, 5000));
    }
}

TEST_F(MainWindowTest, ASideTabDrawsAFocusFrameOnlyForKeyboardFocus) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* home = find<QToolButton>("tab0");
    auto* places = find<QToolButton>("tab1");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(places, nullptr);
    home->clearFocus();
    const QImage plain = home->grab().toImage();
    // The window hands its first entry the focus when it opens: no frame for that.
    home->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(home->hasFocus());
    EXPECT_EQ(home->grab().toImage(), plain);
    // Reached by the keyboard, the entry shows where the focus is.
    places->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(places, Qt::Key_Backtab);
    ASSERT_TRUE(home->hasFocus());
    EXPECT_NE(home->grab().toImage(), plain);
}

// The recent tile zooms in from a snapshot of itself, taken before it first shows: by then it
// names its location and shows its flag, so the zoom is not a blank button.
TEST_F(MainWindowTest, TheRecentTileZoomsInFromAFilledSnapshot) {
    window->show();
    auto* bottom = find<ConnectionBottomController>("connectionBottom");
    ASSERT_NE(bottom, nullptr);
    ASSERT_TRUE(settleBottom(bottom, QStringLiteral("segueDashboardFirst")));
    preferences->setRecents(std::vector{server(catalogue::ServerType::Country, "PL", "Poland")});
    post(State::Disconnected);
    QPointer<QWidget> tile;
    waitUntil([&] { return (tile = find<QWidget>("dashboardRecent")) != nullptr; });
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(zooming(bottom));
    ASSERT_FALSE(tile->isVisible()) << "the snapshot zooms, the tile waits";
    EXPECT_EQ(tile->findChild<QPushButton*>(QStringLiteral("recentButton"))->text(),
              QStringLiteral("Poland"));
    EXPECT_FALSE(tile->findChild<QLabel*>(QStringLiteral("countryImgView"))->pixmap().isNull());
    QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
    tile->grab().save(QStringLiteral(QOX_GRABS_DIR "/mainwindow-RecentTileSnapshot.png"));
    ASSERT_TRUE(settleBottom(bottom, QStringLiteral("segueRecent")));
    grab(window.get(), QStringLiteral("RecentTile"));
}

TEST_F(MainWindowTest, CursorChangingViewTellsAReplacedPlay) {
    CursorChangingView view(nullptr, timers);
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    std::vector<bool> ends;
    view.play("connecting_start", false, [&](bool finished) { ends.push_back(finished); });
    EXPECT_TRUE(view.isPlaying());
    view.play("connected_loop", false, [&](bool finished) { ends.push_back(finished); });
    EXPECT_EQ(ends, std::vector<bool>{false});
    for (int i = 0; i < 1000 && view.isPlaying(); ++i)
        timers->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(ends, (std::vector<bool>{false, true}));
}

TEST(NotificationBarTest, ShowReplaceHideClickAndEscapedText) {
    struct Recorder : NotificationBarDelegate {
        void notificationBarButtonClicked(
            NotificationBarAction button,
            const NotificationBarController::Notification& item) override {
            clicks.push_back(item.id + ":" + std::to_string(static_cast<int>(button)));
        }
        std::vector<std::string> clicks;
    };
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    NotificationBarModel bar;
    NotificationBarController::Notification a;
    a.id = "A";
    a.delegate = first;
    NotificationBarController::Notification b;
    b.id = "B";
    b.delegate = second;
    bar.showNotification(std::any(a));
    bar.showNotification(std::any(b));  // newest wins, the old delegate is not told
    bar.showNotification(std::any(std::string("junk")));
    EXPECT_EQ(bar.notification()->id, "B");
    bar.buttonClicked(NotificationBarAction::secondary);
    EXPECT_TRUE(bar.hidden.get());
    EXPECT_TRUE(first->clicks.empty());
    EXPECT_EQ(second->clicks, std::vector<std::string>{"B:1"});
    bar.showNotification(std::any(a));
    bar.hideNotification();
    bar.buttonClicked(NotificationBarAction::primary);
    EXPECT_TRUE(first->clicks.empty()) << "hidden: nobody is told";
    bar.showNotification(std::any(a));
    first.reset();
    bar.buttonClicked(NotificationBarAction::close);  // delegate gone: only hides
    EXPECT_TRUE(bar.hidden.get());

    NotificationBarController::Notification text;
    text.title = "<i>Expired</i>";
    text.message = "Renew & <script>";
    EXPECT_EQ(NotificationBarView::richText(text).toStdString(),
              "<span style=\"font-weight:bold; font-size:11pt; color:#432260\">&lt;i&gt;"
              "Expired&lt;/i&gt;</span> Renew &amp; &lt;script&gt;");
    text.isFromExpire = true;
    EXPECT_EQ(NotificationBarView::richText(text).count(QStringLiteral("</span> ")), 0);
}

}  // namespace
}  // namespace qox::dashboard
