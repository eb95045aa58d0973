/*
 * Runs the dashboard's real widgets and checks what a user would see: texts, visibility, geometry,
 * animations, colours and menus. A test builds a screen on fake services, changes preferences or
 * the SDK status, posts notifications to stores.center and then runs the event loop, because a
 * post reaches the widgets when GUI events are processed, not at once. Slides are paused and set
 * to a chosen time or finished by a helper, which keeps checks made on their way independent of
 * real time. Theme and SceneRegistry are shared objects, so the tests that change them put them
 * back.
 */
#include "dashboard_test_support.h"
#include "shown_menu.h"
#include "slide_test_support.h"

#include "catalogue/connection_request.h"
#include "catalogue/engine_data_fetcher.h"
#include "typed_children.h"
#include "ui/dashboard/auto_dial_view.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_detail_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/dashboard_first_controller.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/dashboard_scenes.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/message_popover_view_controller.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/reveal_area.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/theme.h"
#include "ui/kit/theme_notifier.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace qox::dashboard {
namespace {

using State = StateEvent::State;
using std::chrono::seconds;

// Builds on DashboardServicesFixture, without the manual main queue, since these tests run Qt's
// own event loop. The recommended server is stored before a screen exists; without it a screen
// opens in its loading state.
struct DashboardWidgetsTest : ::testing::Test, test::DashboardServicesFixture {
    DashboardWidgetsTest() {
        appPreferences->setRecommendedServer(
            std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
    }
    // The screen shown with its connection details opened through the card's arrow.
    std::unique_ptr<ConnectionComponentsController> screenWithDetails() {
        // Each caller first clears the user's not-migrated flag. The opening slide may still be
        // running on return, so callers that measure the details finish the slides first.
        auto widget = screen();
        widget->show();
        QTest::mouseClick(
            widget->findChild<QToolButton*>(QStringLiteral("btn_show_connection_details")),
            Qt::LeftButton);
        QCoreApplication::processEvents();
        return widget;
    }
    std::unique_ptr<ConnectionComponentsController> screen() {
        auto widget = std::make_unique<ConnectionComponentsController>(
            services, gate,
            [](nlohmann::json, auto completion) {
                // Answers the port request at once. block_all_ports_except is the one flag set,
                // and the details then show the ports string as it stands: 8080, 25565.
                completion(nlohmann::json{{"open_all_ports", false},
                                          {"block_all_ports", false},
                                          {"block_all_ports_except", true},
                                          {"ports", "8080, 25565"},
                                          {"status", "active"},
                                          {"expiry_date", ""}});
            },
            [this](const std::string& page, std::function<void(int)> done) {
                // Records the add-on page that was asked for and answers with addonAnswer at once.
                // Its default, -1001, is Cancel, so a test has to choose Get (1) to go further.
                addonPages.push_back(page);
                done(addonAnswer);
            });
        widget->resize(680, 500);
        return widget;
    }
    // Runs the events that deliver the post, but does not wait for a slide the state starts; tests
    // that need the panels at rest call finishSlides.
    void post(State state, std::int64_t code = 0) {
        postState(state, code);
        QCoreApplication::processEvents();
    }
    static QString grabsDirectory() {
        // QImage::save does not create missing folders and would return false, so the folder is
        // made before its path is handed out.
        QDir().mkpath(QStringLiteral(QOX_GRABS_DIR));
        return QStringLiteral(QOX_GRABS_DIR);
    }
    // Whether some pixel inside `area` is close to `color`.
    static bool hasColor(const QImage& image, const QRect& area, const QColor& color) {
        // Bounds are inclusive because QRect::bottom() and right() name the last row and column
        // inside the rectangle. Each channel may differ by up to 23, so a wanted red of 200
        // accepts 177 to 223; text edges are blended with the background, and one pixel near the
        // full colour is enough.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - color.red()) < 24 &&
                    std::abs(pixel.green() - color.green()) < 24 &&
                    std::abs(pixel.blue() - color.blue()) < 24) {
                    return true;
                }
            }
        }
        return false;
    }
    std::vector<std::string> addonPages;
    int addonAnswer = -1001;
};

TEST_F(DashboardWidgetsTest, ConnectScreenInEachStateIsGrabbed) {
    struct Step {
        std::string name;
        std::function<void(DashboardWidgetsTest&)> act;
        QString title;
        const char* titleColor;
        bool connectedPanel;
    };
    for (const char* language : {"en", "pl"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(localizer->setLanguage(language));
        const bool polish = std::string(language) == "pl";
        // The steps build on one another: one screen goes through them in order, so
        // UnableToConnect arrives on a connected screen. The table is made anew for each language
        // because it holds the translated titles.
        const std::vector<Step> steps = {
            {"Disconnected", [](auto&) {},
             polish ? QStringLiteral("Niezabezpieczone") : QStringLiteral("Unsecured"),
             "dashboardDisconnectedTitle", false},
            {"Connecting",
             [](auto& t) {
                 // This only queues the requested location for the GUI; the events run by the
                 // state post below deliver it.
                 t.stores.center.post(
                     catalogue::ConnectionRequest::kConnectionRequestedNotification,
                     std::any(t.server(catalogue::ServerType::City, "PL", "Warsaw")));
                 t.appPreferences->setOnGoingConnectionId(std::string("1"));
                 t.post(State::Connecting);
             },
             polish ? QStringLiteral("Łączenie..") : QStringLiteral("Connecting.."),
             "dashboardDisconnectedTitle", false},
            {"Connected",
             [](auto& t) {
                 t.post(State::Connected);
                 t.stores.center.post(kVPNTransmittedPackets,
                                      std::any(TrafficSample{1536, 3u << 20}));
                 QCoreApplication::processEvents();
             },
             polish ? QStringLiteral("Połączono!") : QStringLiteral("Connected!"),
             "dashboardConnectedTitle", true},
            {"UnableToConnect", [](auto& t) { t.post(State::UnableToConnect, 42); },
             polish ? QStringLiteral("Niezabezpieczone") : QStringLiteral("Unsecured"),
             "dashboardDisconnectedTitle", false},
        };
        auto widget = screen();
        widget->show();
        QCoreApplication::processEvents();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.act(*this);
            // During a slide both panels can be visible, so the visibility checks need the panels
            // at rest.
            test::finishSlides(widget.get());
            auto* title = widget->findChild<QLabel*>(QStringLiteral("lblMainTitle"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), step.title);
            EXPECT_EQ(widget->findChild<QFrame*>(QStringLiteral("connectedView"))->isVisible(),
                      step.connectedPanel);
            EXPECT_EQ(widget->findChild<QFrame*>(QStringLiteral("disconnectedView"))->isVisible(),
                      !step.connectedPanel);
            const QImage image = widget->grab().toImage();
            EXPECT_TRUE(image.save(grabsDirectory() + QStringLiteral("/connect_%1_%2.png")
                                                          .arg(QString::fromStdString(step.name),
                                                               QString::fromLatin1(language))));
            EXPECT_TRUE(hasColor(image, title->geometry(), kit::Theme::named(step.titleColor)));
            // The counterpart of the check above: the corner holds no title, so finding the colour
            // there would mean it comes from the background and proves nothing about the text.
            EXPECT_FALSE(hasColor(image, QRect(0, 0, 8, 8), kit::Theme::named(step.titleColor)));
        }
        // Connecting put Warsaw on the card; the failed attempt has to bring the recommended
        // Germany back.
        auto* name = widget->findChild<QLabel*>(QStringLiteral("recommendedName"));
        EXPECT_EQ(name->text(), QStringLiteral("Germany"))
            << "the offered location after the failure";
        auto* in = widget->findChild<QLabel*>(QStringLiteral("lbldataIn"));
        // 1536 / 1024 = 1.5. The mark is a point in Polish too, because the fixture's services
        // keep their default decimalMark; the language's own mark comes from
        // makeDashboardServices, tested further down.
        EXPECT_EQ(in->text(), QStringLiteral("1.5 KB"));
    }
    ASSERT_TRUE(localizer->setLanguage("en"));
}

// Before the first recommended location (a first sign-in) the dashboard says the list is
// loading: no "none", no caption or buttons for no location, whether or not the welcome screen
// already stored the country list. The answer shows the location; an empty answer says there
// is none.
TEST_F(DashboardWidgetsTest, TheDashboardShowsLoadingUntilTheFirstLocationList) {
    for (const auto& [language, listStored] : std::vector<std::pair<const char*, bool>>{
             {"en", false}, {"pl", false}, {"en", true}, {"pl", true}}) {
        SCOPED_TRACE(std::string(language) + (listStored ? " with a stored list" : ""));
        ASSERT_TRUE(localizer->setLanguage(language));
        appPreferences->setRecommendedServer<catalogue::Server>(std::nullopt);
        std::vector<catalogue::CachedCountry> stored;
        if (listStored) {
            sdk::Country germany;
            germany.code = "DE";
            germany.name = "Germany";
            stored.push_back({germany});
        }
        // Without a stored list this is an empty vector, not an absent one, and the dashboard must
        // still say it is loading.
        appPreferences->setCountries(std::optional(stored));
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        // The layout gives all three widgets to host, which deletes them when it goes out of
        // scope; that is why the card is released from its unique_ptr and the others are plain
        // new.
        auto* card = screen().release();
        auto* first = new DashboardFirstController(services, gate);
        // The first lambda never answers the location request and the second reports no start of a
        // connection, so what this panel shows comes from the stored recommendation.
        auto* location = new ConnectionLocationController(
            services, [](auto) {}, [] { return std::nullopt; });
        column->addWidget(location);
        column->addWidget(card);
        column->addWidget(first);
        host.resize(680, 640);
        host.show();
        QCoreApplication::processEvents();
        auto* name = card->findChild<QLabel*>(QStringLiteral("recommendedName"));
        auto* cardButton = card->findChild<QPushButton*>(QStringLiteral("btnRecommendedLocation"));
        auto* firstButton = first->findChild<QPushButton*>(QStringLiteral("recommendedButton"));
        auto* caption = location->findChild<QLabel*>(QStringLiteral("labelRecommended"));
        auto* star = location->findChild<QPushButton*>(QStringLiteral("buttonFavorite"));
        const auto text = [&](const char* key) {
            return QString::fromStdString(localizer->string(key));
        };
        EXPECT_EQ(name->text(), text("dashboard.location.loading"));
        EXPECT_FALSE(cardButton->isVisible());
        EXPECT_FALSE(firstButton->isVisible());
        EXPECT_FALSE(caption->isVisible());
        EXPECT_FALSE(star->isVisible());
        EXPECT_TRUE(host.grab().save(
            grabsDirectory() +
            QStringLiteral("/dashboard_loading_%1.png").arg(QLatin1String(language))));

        appPreferences->setRecommendedServer(
            std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
        // The preference is written before the post, since the screens read it when the post is
        // delivered.
        stores.center.post(core::AppPreferences::kEngineRecommendedServerUpdated);
        QCoreApplication::processEvents();
        EXPECT_EQ(name->text(), QStringLiteral("Germany"));
        EXPECT_TRUE(cardButton->isVisible());
        EXPECT_TRUE(firstButton->isVisible());
        EXPECT_TRUE(caption->isVisible());
        EXPECT_TRUE(star->isVisible());
        EXPECT_TRUE(host.grab().save(
            grabsDirectory() +
            QStringLiteral("/dashboard_listed_%1.png").arg(QLatin1String(language))));

        appPreferences->setRecommendedServer<catalogue::Server>(std::nullopt);
        // The stored value is as empty as at the start, yet the text must now be "none" and not
        // "loading": the difference is that an answer has arrived.
        stores.center.post(core::AppPreferences::kEngineRecommendedServerUpdated);
        QCoreApplication::processEvents();
        EXPECT_EQ(name->text(), text("dashboard.location.none"));
        EXPECT_FALSE(cardButton->isVisible());
    }
    ASSERT_TRUE(localizer->setLanguage("en"));
}

// A new appearance reaches each screen through the base controller; the colours a screen set
// on its own widgets follow it, where the application's palette alone would leave them stale.
TEST_F(DashboardWidgetsTest, ThemeChangeReachesEachScreenThroughTheBase) {
    struct Case {
        // make builds the screen and color reads the colour from the palette of one of its
        // widgets; named is the theme colour it must equal in both appearances.
        const char* name;
        std::function<std::unique_ptr<QWidget>(DashboardWidgetsTest&)> make;
        std::function<QColor(QWidget&)> color;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"connect screen", [](auto& t) -> std::unique_ptr<QWidget> { return t.screen(); },
         [](QWidget& screen) {
             return screen.findChild<QLabel*>(QStringLiteral("lblMainTitle"))
                 ->palette()
                 .color(QPalette::WindowText);
         },
         "dashboardDisconnectedTitle"},
        {"side tabs",
         [](auto& t) -> std::unique_ptr<QWidget> {
             return std::make_unique<TabsViewController>(t.services);
         },
         [](QWidget& screen) {
             return screen.findChild<QToolButton*>(QStringLiteral("tab0"))
                 ->palette()
                 .color(QPalette::ButtonText);
         },
         "HeadingTextSelected"},
    };
    auto& theme = kit::Theme::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is built in the dark appearance and checked against it first, so the later
        // change has a known starting point.
        theme.setAppearance(kit::Theme::Appearance::Dark);
        const QColor dark = kit::Theme::named(c.named);
        auto screen = c.make(*this);
        screen->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(c.color(*screen), dark);
        theme.setAppearance(kit::Theme::Appearance::Light);
        const QColor light = kit::Theme::named(c.named);
        // If both appearances had the same colour, a screen that ignored the change would pass as
        // well.
        ASSERT_NE(light, dark);
        // setAppearance changes the values the theme hands out; this post tells the open screens
        // to take them over.
        stores.center.post(kit::ThemeNotifier::kThemeDidChangeNotification, std::string("light"));
        QCoreApplication::processEvents();
        EXPECT_EQ(c.color(*screen), light);
    }
    // The theme is shared by the whole process, so tests that run later would otherwise start in
    // light.
    theme.setAppearance(kit::Theme::Appearance::Dark);
}

TEST_F(DashboardWidgetsTest, PanelsSlideOutThenInAndRestWhenTheSlideEnds) {
    auto widget = screen();
    widget->show();
    QCoreApplication::processEvents();
    kit::PanelSlot* slot = widget->panels();
    auto* connected = widget->findChild<QFrame*>(QStringLiteral("connectedView"));
    auto* disconnected = widget->findChild<QFrame*>(QStringLiteral("disconnectedView"));
    ASSERT_EQ(slot->running(), nullptr);
    // The height is the length of the slide: 0 is at rest and height is just below the visible
    // area.
    const int height = slot->height();
    ASSERT_GT(height, 0);

    post(State::Connected);
    QAbstractAnimation* slide = slot->running();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->totalDuration(), 2 * kit::PanelSlot::kSlideMs) << "out, then in 0.3 s later";
    // A paused animation still moves its panels when its time is set, but no longer advances by
    // itself between two checks.
    slide->pause();  // driven by hand from here on
    // Each way takes 300 ms, so 150 is the middle of the way out. At half time an easing-in panel
    // has covered less than half the distance, hence y below height / 2.
    slide->setCurrentTime(150);
    EXPECT_GT(disconnected->y(), 0);
    EXPECT_LT(disconnected->y(), height);
    EXPECT_LT(disconnected->y(), height / 2) << "the way out eases in";
    EXPECT_EQ(connected->y(), height) << "waits below the edge";
    // 450 = 300 + 150, the middle of the way in. This one eases out, so it has already covered
    // more than half and less than half of the height is left.
    slide->setCurrentTime(450);
    EXPECT_TRUE(disconnected->isHidden()) << "hidden once it is out";
    EXPECT_GT(connected->y(), 0);
    EXPECT_LT(connected->y(), height / 2) << "the way in eases out";
    slide->resume();
    // The spy may be made after resume, since finished cannot be emitted before events run. About
    // 150 ms of the slide are left; 2000 is the limit for the wait, not the time it should take.
    QSignalSpy ended(slide, &QAbstractAnimation::finished);
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(slot->running(), nullptr);
    EXPECT_EQ(connected->geometry(), QRect(QPoint(0, 0), slot->size()));
    EXPECT_TRUE(connected->isVisible());
    EXPECT_TRUE(disconnected->isHidden());
    // The hidden panel is also moved back to the origin, not left below the edge where its slide
    // ended.
    EXPECT_EQ(disconnected->pos(), QPoint(0, 0));
}

TEST_F(DashboardWidgetsTest, ALaterStateDuringASlideDecidesThePanelAtRest) {
    struct Case {
        const char* name;
        std::vector<State> states;
        int interruptAt;  // ms into each slide before the next state arrives
        bool connectedAtRest;
    };
    // With 300 ms each way, 100 and 200 fall in the way out and 450 in the way in. The last state
    // that names a panel wins: Connecting names none, so the slide started by Connected goes on to
    // its end.
    const std::vector<Case> cases = {
        {"back while going out", {State::Connected, State::Disconnected}, 100, false},
        {"back while coming in", {State::Connected, State::Disconnected}, 450, false},
        {"back and forth", {State::Connected, State::UnableToConnect, State::Connected}, 200, true},
        {"connecting leaves the slide running", {State::Connected, State::Connecting}, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The SDK status stays 0 in each case, so a panel that ends up connected owes it to the
        // posts.
        vpn->currentStatus = 0;
        auto widget = screen();
        widget->show();
        QCoreApplication::processEvents();
        kit::PanelSlot* slot = widget->panels();
        for (State state : c.states) {
            // The first state finds no slide and is posted straight away; each later one arrives
            // interruptAt ms into the slide that is then running.
            if (QAbstractAnimation* slide = slot->running()) {
                slide->pause();
                slide->setCurrentTime(c.interruptAt);
            }
            post(state);
        }
        // If nothing were moving here, the case would not have tested an interruption at all.
        ASSERT_NE(slot->running(), nullptr);
        test::finishSlides(widget.get());
        EXPECT_EQ(slot->running(), nullptr);
        auto* connected = widget->findChild<QFrame*>(QStringLiteral("connectedView"));
        auto* disconnected = widget->findChild<QFrame*>(QStringLiteral("disconnectedView"));
        QWidget* atRest = c.connectedAtRest ? connected : disconnected;
        QWidget* away = c.connectedAtRest ? disconnected : connected;
        EXPECT_TRUE(atRest->isVisible());
        EXPECT_EQ(atRest->geometry(), QRect(QPoint(0, 0), slot->size()));
        EXPECT_TRUE(away->isHidden());
        // The first post brings the disconnected panel to rest, sliding if the case ended
        // connected; the second finds it there and must start nothing.
        post(State::Disconnected);
        test::finishSlides(widget.get());
        post(State::Disconnected);
        EXPECT_EQ(slot->running(), nullptr) << "no slide towards the panel already at rest";
    }
}

// Posts from another thread (the SDK's) reach the labels and tabs only on the GUI thread.
// The toggle a user flips shows what the kill switch is once the attempt ends. A switch-on
// that did not happen must not stay drawn "on": the next click would then turn "off" a kill
// switch that never was on, lifting a firewall that is not there.
TEST_F(DashboardWidgetsTest, TheKillSwitchToggleShowsWhetherItTurnedOn) {
    // on is what both the stored setting and the toggle must show after one click. In "install
    // refused" the installer does answer, with false, which is not the same as an Error. In the
    // last row the helper is present and the connection alone prevents the switch-on.
    const struct {
        const char* name;
        int status;
        bool helper;
        Result<bool> install;
        bool on;
    } cases[] = {
        {"helper present", 0, true, true, true},
        {"installed now", 0, false, true, true},
        {"install refused", 0, false, false, false},
        {"connected: refused", kit::VpnControls::kConnected, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preferences outlive a row, so a switch-on from the row before must be undone; the
        // values are set before the screen is built, which then opens with the toggle off.
        preferences->setEnableIKS(false);
        vpn->currentStatus = c.status;
        vpn->helperInstalled = c.helper;
        installResult = c.install;
        auto widget = screen();
        widget->show();
        QCoreApplication::processEvents();
        auto* toggle = widget->findChild<QAbstractButton*>(QStringLiteral("btnKill"));
        ASSERT_NE(toggle, nullptr);
        ASSERT_FALSE(toggle->isChecked());
        toggle->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(preferences->enableIKS(), c.on);
        EXPECT_EQ(toggle->isChecked(), c.on);
        if (c.on) continue;
        // Disconnected again, the next click asks for "on" once more; nothing is lifted.
        vpn->currentStatus = 0;
        // Emptied so that the count below covers this click alone. A toggle wrongly left "on"
        // would take the click for "off" and leave a "firewall off" entry here.
        vpn->calls.clear();
        toggle->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count(vpn->calls.begin(), vpn->calls.end(), "firewall off"), 0);
    }
}

// The engine could not lift the kill switch's rules after a disconnection: the screen says the
// internet may still be blocked, once per report, from whatever thread the report came.
TEST_F(DashboardWidgetsTest, AFirewallLeftOnAfterDisconnectingIsShown) {
    auto widget = screen();
    widget->show();
    QCoreApplication::processEvents();
    // The thread is joined before the check, so the post has certainly been made; as no GUI events
    // have run since, an alert seen now could only have been shown from that thread.
    std::thread([&] { stores.center.post(kFirewallStillOn); }).join();
    EXPECT_TRUE(presenter->shown.empty()) << "shown off the GUI thread";
    QCoreApplication::processEvents();
    // The whole list is compared, so a second alert for the same report would fail too.
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"The firewall is still on"});
    EXPECT_EQ(presenter->last().informative.value,
              "The VPN is disconnected, but the kill switch's firewall rules could not be "
              "removed, so the internet may still be blocked. Turn the kill switch off to try "
              "again, or restart the computer.");
}

// Refused while connecting, the kill switch says why, on the screen's own window.
TEST_F(DashboardWidgetsTest, TheKillSwitchRefusedWhileConnectingSaysSo) {
    kit::WindowRegistry windows;
    // A real presenter replaces the recording one, and it has to be in place before screen() hands
    // the services to the widget.
    services.context.presenter = std::make_shared<kit::WidgetAlertPresenter>(
        windows, std::make_shared<core::Localizer>(stores.bundle));
    vpn->currentStatus = kit::VpnControls::kConnecting;
    auto widget = screen();
    widget->show();
    QCoreApplication::processEvents();
    auto* toggle = widget->findChild<QAbstractButton*>(QStringLiteral("btnKill"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(preferences->enableIKS());
    // Looking below the screen, and not among all windows, shows that the alert belongs to this
    // one.
    auto* sheet = qox::testing::childOfType<kit::AlertDialog>(*widget);
    ASSERT_NE(sheet, nullptr) << "the refusal shows no alert";
    EXPECT_TRUE(sheet->isVisible());
    // Closes the sheet with its first button, so that it is not still open when the screen is
    // destroyed.
    sheet->done(1000);
}

// Settings turned in the preferences window show on the quick toggles once the main window is
// back, or the screen is shown again.
TEST_F(DashboardWidgetsTest, TogglesFollowTheSettingsChangedElsewhere) {
    QWidget window;
    auto widget = screen();
    // The screen now has two owners, the unique_ptr and its parent. It works because window is
    // declared first and so destroyed last: the screen goes first and takes itself off its parent.
    // The other order would delete it twice.
    widget->setParent(&window);
    window.show();
    QCoreApplication::processEvents();
    auto* launch = widget->findChild<QAbstractButton*>(QStringLiteral("btnConnect"));
    auto* kill = widget->findChild<QAbstractButton*>(QStringLiteral("btnKill"));
    ASSERT_NE(launch, nullptr);
    ASSERT_NE(kill, nullptr);
    ASSERT_FALSE(launch->isChecked());

    // Written straight to the preferences, as another window would do; the toggles are not
    // touched.
    preferences->setReconnectOnLaunch(true);
    preferences->setEnableIKS(true);
    // The event goes to the window, not to the screen, so the screen has to notice the activation
    // of the window it sits in.
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activation);
    QCoreApplication::processEvents();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(kill->isChecked());

    preferences->setReconnectOnLaunch(false);
    // The second way to a refresh, with no activation event: being shown again.
    widget->hide();
    widget->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(launch->isChecked());
}

TEST_F(DashboardWidgetsTest, SdkThreadPostsReachWidgetsOnTheGuiThread) {
    auto widget = screen();
    ConnectionStateViewController area(services, new QWidget());
    // Puts the content area on tab 1, so that the return to tab 0 caused by a state post can be
    // seen.
    stores.center.post(kRequestTroubleshoot, std::any(std::map<std::string, std::any>{}));
    widget->show();
    QCoreApplication::processEvents();
    auto* title = widget->findChild<QLabel*>(QStringLiteral("lblMainTitle"));
    auto* in = widget->findChild<QLabel*>(QStringLiteral("lbldataIn"));
    // Three posts in the order an SDK thread could send them. Connecting starts the traffic at
    // nothing, so a sample posted before it would be lost; the labels must end with the last state
    // and the last sample.
    std::thread sdk([this] {
        stores.center.post(kVPNStateNotification,
                           std::any(StateEvent{State::Connected, nullptr, false}));
        stores.center.post(kVPNStateNotification,
                           std::any(StateEvent{State::Connecting, nullptr, false}));
        // After the Connecting that starts a session from nothing.
        stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{4096, 10}));
    });
    sdk.join();
    // No GUI events have run since the thread ended, so the old title, 0 KB and tab 1 must all
    // still be there.
    EXPECT_EQ(title->text(), QStringLiteral("Unsecured")) << "nothing written off the GUI thread";
    EXPECT_EQ(in->text(), QStringLiteral("0 KB"));
    EXPECT_EQ(area.currentIndex(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), QStringLiteral("Connecting.."));
    // 4096 / 1024 = 4; a whole number is shown without decimals.
    EXPECT_EQ(in->text(), QStringLiteral("4 KB"));
    EXPECT_EQ(area.currentIndex(), 0);
}

// Hidden, the window's traffic labels wait; shown again, they hold the latest numbers at once.
TEST_F(DashboardWidgetsTest, TrafficWhileHiddenIsCurrentTheMomentTheWindowShows) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screenWithDetails();
    ASSERT_NE(widget->details(), nullptr);
    auto* in = widget->findChild<QLabel*>(QStringLiteral("lbldataIn"));
    auto* detailsOut = widget->details()->findChild<QLabel*>(QStringLiteral("dataOut"));
    // A first sample while visible gives both labels a known value, so a label that stays the same
    // while hidden can be told from one that never worked.
    stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{4096, 10}));
    QCoreApplication::processEvents();
    ASSERT_EQ(in->text(), QStringLiteral("4 KB"));
    widget->hide();
    // Two samples arrive while hidden and only the later one counts: 1u << 20 is 1 MB in, 2048 is
    // 2 KB out.
    std::thread sdk([this] {
        stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{8192, 20}));
        stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{1u << 20, 2048}));
    });
    sdk.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(in->text(), QStringLiteral("4 KB")) << "nothing delivered while hidden";
    widget->show();
    // No events run between show and this check, so the numbers must be written while the window
    // is being shown, not by a queued delivery.
    EXPECT_EQ(in->text(), QStringLiteral("1 MB")) << "current before any event runs";
    EXPECT_EQ(detailsOut->text(), QStringLiteral("2 KB"));
    // 2u << 20 is 2 MB in and 4096 is 4 KB out; showing the window must also have turned the
    // normal deliveries on again.
    stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{2u << 20, 4096}));
    QCoreApplication::processEvents();
    EXPECT_EQ(in->text(), QStringLiteral("2 MB")) << "deliveries resume";
    EXPECT_EQ(detailsOut->text(), QStringLiteral("4 KB"));
}

TEST_F(DashboardWidgetsTest, DetailsOpenFromTheInfoCardWithPortsAndTraffic) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screenWithDetails();
    auto* details = widget->details();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("portForwardingStatus"))->text(),
              QStringLiteral("8080, 25565"));
    // Retry stays hidden because the port request was answered.
    EXPECT_FALSE(details->findChild<QPushButton*>(QStringLiteral("retryButton"))->isVisible());
    // 1u << 20 bytes is exactly 1 MB; 512 is below 1024 and so stays in bytes.
    stores.center.post(kVPNTransmittedPackets, std::any(TrafficSample{1u << 20, 512}));
    QCoreApplication::processEvents();
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("dataIn"))->text(),
              QStringLiteral("1 MB"));
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("dataOut"))->text(),
              QStringLiteral("512 B"));
    // The larger size gives the details room for their full height, and finishing the slides makes
    // the comparison, and the picture, show them at rest.
    widget->resize(680, 700);
    test::finishSlides(widget.get());
    EXPECT_EQ(details->height(), details->sizeHint().height()) << "grabbed fully open";
    EXPECT_TRUE(widget->grab().toImage().save(grabsDirectory() +
                                              QStringLiteral("/connect_details_en.png")));
    QTest::mouseClick(
        widget->findChild<QToolButton*>(QStringLiteral("btn_show_connection_details")),
        Qt::LeftButton);
    QCoreApplication::processEvents();
    // details() is empty as soon as closing begins, so the slide out need not be finished for this
    // check.
    EXPECT_EQ(widget->details(), nullptr) << "the card closes again";
}

// The card's title works like its arrow, and like the arrow does nothing while connecting.
TEST_F(DashboardWidgetsTest, ClickingTheCardTitleWorksTheArrow) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screen();
    widget->resize(680, 700);
    widget->show();
    QCoreApplication::processEvents();
    auto* title = widget->findChild<QLabel*>(QStringLiteral("lblConnectionDetails"));
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(widget->details(), nullptr) << "the title opens the card";
    // The opening slide has not been finished by hand, so this click may arrive while the card is
    // still moving; it must close it all the same.
    QTest::mouseClick(title, Qt::LeftButton);
    test::finishSlides(widget.get());
    EXPECT_EQ(widget->details(), nullptr) << "and closes it again";

    // From here the arrow is not offered, and the title must follow it, or it would open details
    // the arrow would not.
    post(State::Connecting);
    QCoreApplication::processEvents();
    QTest::mouseClick(title, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->details(), nullptr) << "no arrow, no details";
}

TEST_F(DashboardWidgetsTest, OpenDetailsTakeTheirFullHeightInTheWindowsSpace) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screenWithDetails();
    widget->resize(410, 470);  // the connect screen's share of the main window
    // The resize comes after the opening click, so the details have to take their height from the
    // new size.
    test::finishSlides(widget.get());
    QCoreApplication::processEvents();
    auto* details = widget->details();
    ASSERT_NE(details, nullptr);
    // The parent of connectedView is the slot holding both panels, so its visibility covers the
    // connected and the disconnected panel at once.
    const auto* panels =
        widget->findChild<QFrame*>(QStringLiteral("connectedView"))->parentWidget();
    EXPECT_FALSE(panels->isVisible()) << "the details cover the panel above them";
    // The rows ask for sizeHint, but the panel may have a maximum height; the smaller of the two
    // is its full height.
    EXPECT_EQ(details->height(), std::min(details->sizeHint().height(), details->maximumHeight()))
        << "rows not squeezed";
    QTest::mouseClick(
        widget->findChild<QToolButton*>(QStringLiteral("btn_show_connection_details")),
        Qt::LeftButton);
    // The panels come back when the details have gone, so the closing slide must end before the
    // check.
    test::finishSlides(widget.get());
    EXPECT_TRUE(panels->isVisible()) << "closing the details shows the panel again";
}

// At the main window's minimum size (the connect screen's share of 670 x 417) the open details
// keep their rows whole and nothing on the screen overlaps; at the default size the shield stays.
TEST_F(DashboardWidgetsTest, OpenDetailsFitTheScreenAtTheWindowsMinimumSize) {
    user->setIsUserNotMigratedToFA(false);
    // A stored recent server makes the recently connected view appear, so it takes its share of
    // the height in each case.
    preferences->setRecents(std::vector{server(catalogue::ServerType::Country, "PL", "Poland")});
    struct Case {
        const char* language;
        QSize size;
        bool shield;
    };
    // Two tight sizes in both languages, since Polish texts can need other widths, and one roomy
    // size. shield false means that the shield is not checked, not that it must be hidden.
    for (const Case& c : {Case{"en", {364, 391}, false}, Case{"pl", {364, 391}, false},
                          Case{"en", {454, 474}, false}, Case{"pl", {454, 474}, false},
                          Case{"en", {700, 900}, true}}) {
        SCOPED_TRACE(c.language);
        SCOPED_TRACE(c.size.height());
        ASSERT_TRUE(localizer->setLanguage(c.language));
        // Hosted as the main window hosts its screens: fitted to the window, never growing it.
        QWidget host;
        auto* hosting = new QVBoxLayout(&host);
        hosting->setContentsMargins(0, 0, 0, 0);
        hosting->setSizeConstraint(QLayout::SetNoConstraint);
        host.resize(c.size);
        // Declared after host, so it is destroyed before its parent and is not deleted twice.
        auto widget = screenWithDetails();
        hosting->addWidget(widget.get());
        host.show();
        widget->show();
        vpn->currentStatus = 3;
        post(State::Connected);
        test::finishSlides(widget.get());
        QCoreApplication::processEvents();
        // A layout that changes posts LayoutRequest to its parent, so a nested one settles in
        // steps; the requests still waiting are sent now, before anything is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The screen must have exactly the size of its host: neither pushed larger by its content
        // nor left smaller. The checks below measure against this size.
        ASSERT_EQ(widget->size(), c.size);
        EXPECT_LE(widget->minimumSizeHint().height(), c.size.height()) << "nothing squeezed";
        auto* details = widget->details();
        ASSERT_NE(details, nullptr);
        // The widgets have different parents, so their own geometries cannot be compared; mapped
        // to the screen, all rectangles share one origin.
        auto box = [&](QWidget* w) { return QRect(w->mapTo(widget.get(), QPoint()), w->size()); };
        EXPECT_EQ(details->height(), details->sizeHint().height()) << "rows not squeezed";
        EXPECT_TRUE(widget->rect().contains(box(widget->findChild<QWidget*>("infoCardView"))));
        EXPECT_TRUE(box(widget->findChild<QWidget*>("infoCardView")).contains(box(details)));
        std::vector<QWidget*> shown;
        for (const char* name : {"upperImgView", "lblMainTitle", "locationCard",
                                 "recentlyConnectedView", "infoCardView"}) {
            auto* w = widget->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr) << name;
            // Hidden widgets can keep an old geometry and would report overlaps nobody sees.
            if (w->isVisible()) shown.push_back(w);
        }
        // Each pair is compared once: five visible widgets make 10 pairs. QRect::intersects is
        // false for rectangles that merely touch, so neighbours may sit edge to edge.
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(box(shown[i]).intersects(box(shown[j])))
                    << shown[i]->objectName().toStdString() << " / "
                    << shown[j]->objectName().toStdString();
        // Every row and button lies whole inside the panel, one under another.
        for (auto* child : details->findChildren<QWidget*>()) {
            // The search covers nested widgets as well, so a hidden row has to be skipped and a
            // visible one is mapped to the panel before it is compared.
            if (!child->isVisible()) continue;
            EXPECT_TRUE(
                details->rect().contains(QRect(child->mapTo(details, QPoint()), child->size())))
                << child->objectName().toStdString();
        }
        if (c.shield) {
            EXPECT_TRUE(widget->findChild<QWidget*>("upperImgView")->isVisible());
        }
        EXPECT_TRUE(widget->findChild<QWidget*>("recentlyConnectedView")->isVisible());
        EXPECT_TRUE(widget->grab().toImage().save(grabsDirectory() +
                                                  QStringLiteral("/connect_details_%1x%2_%3.png")
                                                      .arg(c.size.width())
                                                      .arg(c.size.height())
                                                      .arg(QLatin1String(c.language))));
    }
    ASSERT_TRUE(localizer->setLanguage("en"));
}

TEST_F(DashboardWidgetsTest, DetailsOfferTheAddonsAndTheSettings) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screenWithDetails();
    auto* details = widget->details();
    ASSERT_NE(details, nullptr);
    widget->resize(680, 700);
    // The details must have reached their place before the picture is taken and before the buttons
    // in them are clicked.
    test::finishSlides(widget.get());
    EXPECT_TRUE(widget->grab().toImage().save(
        grabsDirectory() + QStringLiteral("/connect_details_addons_%1.png")
                               .arg(QString::fromStdString(localizer->language().value_or("en")))));
    // An ASSERT in a lambda ends the lambda, not the test, so after a missing button the checks
    // below still run and fail on their own.
    auto click = [&](const char* name) {
        auto* button = details->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    };
    // With Get the add-on page is asked for first, and then a single address is opened in the
    // browser.
    addonAnswer = 1;  // Get
    click("buyDedicatedIpButton");
    ASSERT_EQ(addonPages.size(), 1u);
    // rfind with position 0 looks at the very start alone, so it means "begins with"; whatever
    // follows in the query is left open.
    EXPECT_EQ(addonPages[0].rfind(
                  "https://www.example.test/applinks/addon-details?addon=dedicated-ip", 0),
              0u);
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    EXPECT_EQ(workspace->openedUrls[0].rfind("https://www.example.test/applinks/addons?", 0), 0u);
    // With Cancel the page is still asked for, making 2, but nothing more is opened, so the count
    // of addresses stays at 1.
    addonAnswer = -1001;  // Cancel
    click("buyPortForwardingButton");
    ASSERT_EQ(addonPages.size(), 2u);
    EXPECT_NE(addonPages[1].find("addon=port-forwarding"), std::string::npos);
    EXPECT_EQ(workspace->openedUrls.size(), 1u);
    // Emptied so that the last post can only come from the click.
    stores.posts.clear();
    click("showPreferencesButton");
    ASSERT_FALSE(stores.posts.empty());
    EXPECT_EQ(stores.posts.back().name, kit::AppMainViewController::kAppShowController);

    // The same panel in Polish, grabbed.
    ASSERT_TRUE(localizer->setLanguage("pl"));
    // A new screen is built after the language change, so its texts are Polish from the start.
    auto polish = screenWithDetails();
    polish->resize(680, 700);
    test::finishSlides(polish.get());
    ASSERT_NE(polish->details(), nullptr);
    EXPECT_EQ(
        polish->details()->findChild<QPushButton*>(QStringLiteral("buyDedicatedIpButton"))->text(),
        QStringLiteral("Kup dedykowany IP"));
    EXPECT_TRUE(polish->grab().toImage().save(grabsDirectory() +
                                              QStringLiteral("/connect_details_addons_pl.png")));
    ASSERT_TRUE(localizer->setLanguage("en"));
}

// The details slide up into their area from below its bottom edge while fading in (0.4 s) and
// leave the same way (0.3 s); a later click decides what stays.
TEST_F(DashboardWidgetsTest, DetailsSlideUpWhileFadingInThenLeaveTheSameWay) {
    user->setIsUserNotMigratedToFA(false);
    auto widget = screen();
    widget->resize(680, 700);
    widget->show();
    QCoreApplication::processEvents();
    auto* arrow = widget->findChild<QToolButton*>(QStringLiteral("btn_show_connection_details"));
    QWidget* area = widget->detailsArea();
    const auto* panels =
        widget->findChild<QFrame*>(QStringLiteral("connectedView"))->parentWidget();
    // The snapshot that moves in the panel's place, and its animation.
    auto overlay = [&] { return test::snapshotIn(area); };
    // Looked up anew at each use, because every slide has a snapshot of its own and the old one is
    // deleted. Null means that nothing is moving.
    auto move = [&]() -> QAbstractAnimation* {
        auto* moving = overlay();
        return moving ? moving->findChild<QAbstractAnimation*>() : nullptr;
    };
    // processEvents alone does not carry out deleteLater here, as no event loop is running;
    // without sending DeferredDelete the finished snapshot and the closed panel would still be
    // found.
    auto settle = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    arrow->click();
    QPointer<QWidget> first = widget->details();
    ASSERT_TRUE(first);
    const int full = std::min(first->sizeHint().height(), first->maximumHeight());
    // The area takes its full height at once; what moves is the snapshot inside it.
    EXPECT_EQ(area->height(), full);
    EXPECT_FALSE(first->isVisible()) << "the snapshot moves, the panel waits";
    ASSERT_NE(move(), nullptr);
    EXPECT_EQ(move()->totalDuration(), 400);
    // Half of 400 ms: the snapshot must be strictly between below the edge and its place, and
    // strictly between clear and solid.
    move()->pause();
    move()->setCurrentTime(200);
    EXPECT_GT(overlay()->y(), 0);
    EXPECT_LT(overlay()->y(), full);
    EXPECT_GT(overlay()->opacity(), 0.0);
    EXPECT_LT(overlay()->opacity(), 1.0);
    // Setting the time to the end finishes the animation even though it was paused; settle then
    // removes the snapshot, and the real panel takes its place.
    move()->setCurrentTime(move()->totalDuration());
    settle();
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), QRect(0, 0, area->width(), full));
    EXPECT_FALSE(panels->isVisible());

    // Closed: it slides down and fades; the panels come back once it has gone.
    arrow->click();
    // The screen gives the panel up at the click, while the QPointer shows that it still exists
    // until the slide is over.
    EXPECT_EQ(widget->details(), nullptr);
    ASSERT_NE(move(), nullptr);
    EXPECT_EQ(move()->totalDuration(), 300);
    move()->pause();
    // Half of 300 ms: the snapshot has left its place and begun to fade, and the panels behind
    // must wait until it has gone.
    move()->setCurrentTime(150);
    EXPECT_GT(overlay()->y(), 0);
    EXPECT_LT(overlay()->opacity(), 1.0);
    EXPECT_TRUE(first) << "kept while it slides away";
    EXPECT_FALSE(panels->isVisible());
    move()->setCurrentTime(move()->totalDuration());
    settle();
    // The QPointer turns null when the panel is deleted, so this shows that closing destroys the
    // panel and does not just hide it.
    EXPECT_FALSE(first);
    EXPECT_EQ(area->height(), 0);
    EXPECT_TRUE(panels->isVisible());

    // Opened, closed and opened again before the close ends: a fresh panel ends open.
    arrow->click();
    test::finishSlides(widget.get());
    // Two clicks with no events between them: the first starts the close, the second opens a new
    // panel while the old one is still leaving.
    arrow->click();
    arrow->click();
    QPointer<QWidget> second = widget->details();
    ASSERT_TRUE(second);
    test::finishSlides(widget.get());
    settle();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(area->height(), full);
    EXPECT_FALSE(panels->isVisible());
    // Counts the direct children that are detail panels, leaving out a snapshot. Two would mean
    // that the panel closed in between was never removed.
    int panelsInArea = 0;
    for (auto* child : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        panelsInArea += dynamic_cast<ConnectionDetailController*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(panelsInArea, 1) << "the closed one has gone";
}

TEST_F(DashboardWidgetsTest, InfoPopoverIsReplacedAndClosesAfterThreeSeconds) {
    auto widget = screen();
    widget->show();
    QCoreApplication::processEvents();
    // click(): a mouse press would first go to the open popup, as an outside click.
    widget->findChild<QToolButton*>(QStringLiteral("killInfo"))->click();
    QPointer<QWidget> first = widget->popovers().active();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // It leaves the row underneath (the streaming title and its buttons) readable.
    auto* streamInfo = widget->findChild<QToolButton*>(QStringLiteral("streamInfo"));
    // The popover is a window of its own with a geometry in screen coordinates, so the row is
    // mapped to the screen before the two are compared.
    const QRect nextRow(
        widget->mapToGlobal(QPoint(0, streamInfo->mapTo(widget.get(), QPoint()).y())),
        QSize(widget->width(), streamInfo->height()));
    EXPECT_FALSE(first->geometry().intersects(nextRow));
    // Seconds from the first popover: the second opens at 2, the check at 4 is past the first
    // one's limit of 3 while the second is 2 s old, and at 5 the second has had its own 3 s.
    timers->advance(std::chrono::seconds(2));
    widget->findChild<QToolButton*>(QStringLiteral("streamInfo"))->click();
    QCoreApplication::processEvents();
    QPointer<QWidget> second = widget->popovers().active();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(second->isVisible());
    // The replaced popover may be deleted already, leaving the QPointer null, or just hidden; both
    // count as gone.
    EXPECT_TRUE(!first || !first->isVisible());
    auto* label = second->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), localizer->string("dashboard.tooltip.stream"));
    EXPECT_LE(second->findChild<QWidget*>(QStringLiteral("MessagePopoverViewController"))->width(),
              250);
    timers->advance(std::chrono::seconds(2));
    EXPECT_TRUE(second && second->isVisible()) << "the first popover's timer leaves it alone";
    timers->advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(widget->popovers().active(), nullptr);
}

TEST(MessagePopoverTest, ATextWrapsAtTheFullWidthWithinItsMargins) {
    const QString longText = QStringLiteral(
        "Block the internet when the VPN drops, so nothing leaves your computer unprotected.");
    MessagePopoverViewController wide(longText);
    wide.show();
    wide.adjustSize();
    QLabel* label = wide.label();
    const int line = label->fontMetrics().lineSpacing();
    // Lines as long as the popover allows: two or three lines, not a narrow column.
    EXPECT_LE(wide.width(), MessagePopoverViewController::kMaximumWidth);
    // A text longer than a third of its one-line length per row fits in about three rows; a
    // narrower label would mean that it wrapped too early.
    EXPECT_GT(label->width(), label->fontMetrics().horizontalAdvance(longText) / 3);
    EXPECT_LE(label->height(), 3 * line);
    // The label fills the popover except for margins of 12 at the sides and 10 above and below.
    EXPECT_EQ(label->geometry(), wide.rect().adjusted(12, 10, -12, -10));

    MessagePopoverViewController narrow(QStringLiteral("Saved"));
    narrow.show();
    narrow.adjustSize();
    // A short text keeps the popover small: its own width, 24 for the two side margins of 12, and
    // 2 for rounding.
    EXPECT_LE(narrow.width(), narrow.label()->fontMetrics().horizontalAdvance("Saved") + 24 + 2);
    // The height is just what the text needs at this width, so a one-line text does not keep the
    // height of a longer one.
    EXPECT_EQ(narrow.label()->height(), narrow.label()->heightForWidth(narrow.label()->width()));
}

TEST_F(DashboardWidgetsTest, TrayMenuPerStatusAndEitherButtonOpensIt) {
    StatusMenu tray(services, gate);
    for (const auto& [status, first] :
         std::vector<std::pair<int, QString>>{{0, QStringLiteral("Connect")},
                                              {2, QStringLiteral("Disconnect")},
                                              {3, QStringLiteral("Disconnect")}}) {
        vpn->currentStatus = status;
        // buildMenu hands the menu to its caller, and each status gets a new one, so the first
        // entry always matches the status set just before.
        std::unique_ptr<QMenu> menu(tray.buildMenu());
        // The positions follow from 3 + 1 + 4 + 1 + 1 = 10: three entries, a separator at 3, four
        // entries, a separator at 8, and sign-out at 9.
        const auto actions = menu->actions();
        // Connect, open, quit; then the update check, support, FAQ, about; then sign-out.
        ASSERT_EQ(actions.size(), 10);
        EXPECT_TRUE(actions[3]->isSeparator());
        EXPECT_TRUE(actions[8]->isSeparator());
        EXPECT_EQ(actions[0]->text(), first);
        EXPECT_EQ(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        EXPECT_EQ(actions[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }
    // The icon has no menu attached, so statusMenuClicked alone decides which kinds of click open
    // one; double and middle clicks do not.
    EXPECT_EQ(tray.statusBarItem()->contextMenu(), nullptr);
    for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        tray.statusMenuClicked(reason);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << reason;
    }
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context}) {
        tray.statusMenuClicked(reason);
        QCoreApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << reason;
        // The status is still 3 from the table above, so both buttons must bring up the menu with
        // Disconnect first.
        EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Disconnect"));
        // Closed before the next round, or the check there could find this menu and not a newly
        // opened one.
        menu->close();
        QCoreApplication::processEvents();
    }
    post(State::Connecting);
    EXPECT_EQ(tray.model().iconName(), "StatusMenuConnecting");
}

TEST_F(DashboardWidgetsTest, TrayQuitRunsTheAppsOwnQuit) {
    int quits = 0;
    // Set before the tray is built from these services, so that choosing the entry counts up here
    // and the test process goes on.
    services.quitApplication = [&] { ++quits; };
    StatusMenu tray(services, gate);
    const QString quit = QString::fromStdString(services.localized("status.menu.quit.app"));
    for (auto press : {qox::shown_menu::Press::Mouse, qox::shown_menu::Press::Return}) {
        SCOPED_TRACE(qox::shown_menu::pressName(press));
        tray.statusMenuClicked(QSystemTrayIcon::Trigger);
        QMenu* menu = qox::shown_menu::shownMenu(QStringLiteral("statusMenu"));
        ASSERT_NE(menu, nullptr);
        // The counter runs on across both presses, so each round compares with its own start: a
        // press must add exactly one.
        const int before = quits;
        ASSERT_TRUE(qox::shown_menu::chooseMenuItem(*menu, quit, press));
        // The quit may be called after the choice has returned, so events run until it is; 10 s is
        // the limit.
        EXPECT_TRUE(qox::event_wait::runEventsUntil([&] { return quits == before + 1; },
                                                    std::chrono::seconds(10)));
    }
}

TEST_F(DashboardWidgetsTest, ContentAreaSwitchesTabs) {
    auto* regular = new QWidget();
    ConnectionStateViewController area(services, regular);
    stores.center.post(kRequestTroubleshoot, std::any(std::map<std::string, std::any>{}));
    QCoreApplication::processEvents();
    EXPECT_EQ(area.currentIndex(), 1);
    post(State::Connecting);
    EXPECT_EQ(area.currentIndex(), 0);
    // Tab 0 holds the very widget that was passed in, not a copy or a wrapper.
    EXPECT_EQ(area.widget(0), regular);
}

// The countdown closes its own alert only; another open dialog stays.
TEST_F(DashboardWidgetsTest, CountdownClosesOnlyItsOwnAlert) {
    QDialog other;
    other.show();
    QDialog alert;
    auto dial = std::make_shared<AutoDialModel>(services);
    // The layout makes the view a child of alert, which deletes it; the model is shared between
    // the view and the test.
    auto* view = new AutoDialView(dial, &alert);
    (new QVBoxLayout(&alert))->addWidget(view);
    int result = 0;
    QObject::connect(&alert, &QDialog::finished, [&](int code) { result = code; });
    // The countdown must wait until the alert is visible: these 3 s pass before that and must not
    // be taken off.
    timers->advance(seconds(3));
    EXPECT_FALSE(dial->isRunning()) << "not shown yet";
    alert.show();
    QCoreApplication::processEvents();
    timers->advance(seconds(4));
    // 4 s have passed since the alert was shown and 6 are left, so the count began at 10; the 3 s
    // from before are not in it.
    EXPECT_EQ(view->message()->text(), QStringLiteral("Reconnecting in 6 seconds"));
    timers->advance(seconds(6));
    EXPECT_FALSE(alert.isVisible());
    // Running out ends the dialog with kAborted and not with a button's code, and then the
    // reconnect is started, as the calls below show.
    EXPECT_EQ(result, kit::AlertSpec::kAborted);
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"check off", "reconnect"}));
}

TEST_F(DashboardWidgetsTest, TrafficUsesTheInterfaceLanguagesDecimalMark) {
    for (const auto& [language, mark] : {std::pair{"en", '.'}, std::pair{"pl", ','}}) {
        ASSERT_TRUE(localizer->setLanguage(language));
        // The mark is read from the language set when the services are made, so they are made anew
        // for each language.
        EXPECT_EQ(makeDashboardServices(context, nullptr, nullptr).decimalMark, mark) << language;
    }
    ASSERT_TRUE(localizer->setLanguage("en"));
}

TEST_F(DashboardWidgetsTest, ScenesComeFromTheRegistry) {
    // Fills the shared registry with factories for this fixture's services; the two empty
    // arguments are hooks this test does not use.
    registerDashboardScenes(services, gate, {}, {});
    std::unique_ptr<QWidget> area(kit::SceneRegistry::shared().instantiate(
        ConnectionStateViewController::kStoryboard, ConnectionStateViewController::kScene));
    // The registry returns a plain QWidget, so the casts show that the right classes were built,
    // with the components screen on tab 0.
    auto* stack = dynamic_cast<ConnectionStateViewController*>(area.get());
    ASSERT_NE(stack, nullptr);
    EXPECT_NE(dynamic_cast<ConnectionComponentsController*>(stack->widget(0)), nullptr);

    std::unique_ptr<QWidget> first(kit::SceneRegistry::shared().instantiate(
        DashboardFirstController::kStoryboard, DashboardFirstController::kScene));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("lblName"))->text(),
              QStringLiteral("Germany"));
    first->findChild<QPushButton*>(QStringLiteral("recommendedButton"))->click();
    // One click on the recommended location must request exactly one connection.
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 1u);
    appPreferences->setRecommendedServer(
        std::optional(server(catalogue::ServerType::Country, "PL", "Poland")));
    // The preference is changed first, and this post makes the scene read it again; it then shows
    // Poland without being built anew.
    stores.center.post(kPreferencesRefreshed);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("lblName"))->text(),
              QStringLiteral("Poland"));
    // The registry outlives this test, but the services given to it do not, so it is emptied
    // before the fixture is destroyed.
    kit::SceneRegistry::shared().clear();
}

}  // namespace
}  // namespace qox::dashboard
