// The dashboard as a signed-in user meets it: the app runs in this process with its real wiring
// against the stand-in provider and the SDK stand-in; the desktop's opener is a recorder on
// PATH. Each control is clicked and its effect checked at the provider, the stores, the opener
// or the screen.
#include "../sdk/socket_helper.h"
#include "catalogue/connection_request.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/server.h"
#include "core/core_data_service.h"
#include "core/language_manager.h"
#include "core/localizer.h"
#include "core/web_link.h"
#include "provider/fault_injector.h"
#include "provider_desktop_fixture.h"
#include "qt_message_capture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/account/refer_friend_view_controller.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_detail_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/icons.h"
#include "ui/kit/limited_text_edit.h"
#include "ui/kit/outside_text.h"
#include "ui/kit/panel_slot.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/support/get_help_view_controller.h"
#include "ui/support/submit_ticket_form.h"
#include "ui/support/support_view_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

using testing::findScreen;
using testing::pumpUntil;
using testing::readLines;

class DashboardE2E : public testing::ProviderDesktopFixture<::testing::TestWithParam<const char*>> {
  protected:
    std::string language() const { return GetParam(); }

    // The app with its real wiring in the test's language, signed in through the browser.
    void startSignedIn() { ProviderDesktopFixture::startSignedIn(language()); }

    // The first page the opener was given that starts with `prefix`.
    std::optional<std::string> openedStartingWith(const std::string& prefix) const {
        for (const auto& line : readLines(opened())) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return std::nullopt;
    }
    std::string page(core::WebLink link) const { return graph_->webLinks()->urlString(link); }
    // Dials the card with the SDK set to fail once with 5020 at `stage`; the notice's action
    // once it shows, else none.
    QPushButton* dialIntoTheNotice(const char* stage) {
        EXPECT_FALSE(inventory_->setFaults({{stage, 5020}}, 1).has_value());
        if (!pumpUntil([&] { return card_->isEnabled(); })) return nullptr;
        card_->click();
        QPushButton* action = nullptr;
        const bool shown = pumpUntil([&] {
            action = find<QPushButton>("notificationPrimary");
            return action && action->isVisible();
        });
        return shown ? action : nullptr;
    }
    // The app started again over the same home, back on its dashboard.
    void relaunch() {
        ASSERT_NO_FATAL_FAILURE(restart());
        QWidget& root = window();
        ASSERT_TRUE(pumpUntil(
            [&] {
                card_ = root.findChild<QPushButton*>(QStringLiteral("btnRecommendedLocation"));
                if (card_ && !card_->isVisible()) {
                    if (auto* home = root.findChild<QAbstractButton*>(QStringLiteral("tab0")))
                        home->click();
                }
                return card_ && card_->isVisible();
            },
            20s));
        pacing_->stopHurrying();
    }
    void grab(const char* name) {
        const QString file = QStringLiteral(QOX_GRABS_DIR "/dashboard-%1-%2.png")
                                 .arg(QLatin1String(name), QString::fromStdString(language()));
        // Laid out as the next frame shows it: a control that just appeared gets its size from
        // a layout pass still queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(window().grab().save(file)) << file.toStdString();
    }
};

TEST_P(DashboardE2E, EveryDashboardControlReachesItsEffect) {
    // An account without a dedicated IP, which the details offer to buy.
    state_->updateUser(provider::AccountState::kDemoLogin,
                       [](provider::AccountUser& user) { user.dedicatedIp.reset(); });
    startSignedIn();

    // The refer-a-friend banner along the dashboard opens its tab, whose "learn more" opens
    // the renewal page.
    auto* banner = find<QWidget>("ReferAFriendMessageController");
    ASSERT_NE(banner, nullptr);
    // It shows once the account's referral reply is in.
    EXPECT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    grab("home");
    QTest::mouseClick(banner, Qt::LeftButton);
    ui::account::ReferFriendViewController* refer = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        refer = findScreen<ui::account::ReferFriendViewController>(window());
        return refer && refer->isVisible();
    }));
    auto* learn = refer->findChild<QPushButton*>(QStringLiteral("lblLearn"));
    ASSERT_NE(learn, nullptr);
    learn->click();
    ASSERT_TRUE(pumpUntil(
        [&] { return openedStartingWith(page(core::WebLink::Renewal) + "?").has_value(); }, 20s));
    refer->findChild<QPushButton*>(QStringLiteral("backButton"))->click();
    // Home again; a tab the app picks on its own later (the test group's first tab) is left
    // the way a user leaves it, with the home tab.
    ASSERT_TRUE(pumpUntil([&] {
        if (!card_->isVisible()) {
            if (auto* home = find<QAbstractButton>("tab0")) home->click();
        }
        return card_->isVisible();
    }));

    // The card names the first recent location and dials that one, not the recommendation.
    const auto recommended = graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
    const auto countries = nlohmann::json::parse(inventory_->inventoryText())["countries"];
    std::optional<catalogue::Server> recent;
    for (const auto& country : countries) {
        const auto code = country["code"].get<std::string>();
        if (code == recommended->code) continue;
        recent = catalogue::Server(code, country["name"].get<std::string>(),
                                   catalogue::ServerType::Country, code);
        break;
    }
    ASSERT_TRUE(recent);
    graph_->makePreferences()->setRecents(std::vector{*recent});
    // Away and back, as from the tray: the card reads the recents again.
    window().hide();
    window().show();
    auto* name = find<QLabel>("recommendedName");
    ASSERT_TRUE(
        pumpUntil([&] { return name->text() == QString::fromStdString(recent->name); }, 20s))
        << name->text().toStdString();
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    const auto dialled = graph_->makeAppPreferences()->lastConnection<catalogue::Server>();
    ASSERT_TRUE(dialled);
    EXPECT_EQ(dialled->server.code, recent->code);

    // The connection details offer the add-ons in their sheet and the settings.
    auto* arrow = find<QToolButton>("btn_show_connection_details");
    ASSERT_TRUE(pumpUntil([&] { return arrow->isVisible(); }));
    arrow->click();
    auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return screen->details() && screen->details()->isVisible(); }));
    QPushButton* buy = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        buy = screen->details()->findChild<QPushButton*>(QStringLiteral("buyDedicatedIpButton"));
        return buy && buy->isVisible();
    }));
    grab("details");
    buy->click();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = window().findChild<QDialog*>(QStringLiteral("AddonDialog"));
        return sheet && sheet->isVisible();
    }));
    // The page comes from the provider's host, signed by the deployment's own authority.
    auto* addonPage = sheet->findChild<QWidget*>(QStringLiteral("webview"));
    ASSERT_NE(addonPage, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] { return addonPage->property("title").toString() == QStringLiteral("Dedicated IP"); },
        20s));
    grab("addon");
    sheet->findChild<QPushButton*>(QStringLiteral("getButton"))->click();
    ASSERT_TRUE(pumpUntil(
        [&] { return openedStartingWith(page(core::WebLink::Addons) + "?").has_value(); }, 20s));
    auto* settings =
        screen->details()->findChild<QPushButton*>(QStringLiteral("showPreferencesButton"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());

    card_->click();  // Disconnect
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));

    // A failed dial: the notice offers the failure's action, here the troubleshooting page.
    QPushButton* action = dialIntoTheNotice("dial_error");
    ASSERT_NE(action, nullptr);
    grab("cannot-connect");
    auto* states = dynamic_cast<dashboard::ConnectionStateViewController*>(
        find<QWidget>("ConnectionStateViewController"));
    ASSERT_NE(states, nullptr);
    action->click();
    EXPECT_TRUE(pumpUntil([&] { return states->currentIndex() == 1; }, 20s));
}

// The kill switch on the connect screen where no helper can be installed: the switch-on
// ends in the installer's refusal and the toggle shows "off". After a connection and a plain
// disconnect the next click asks for "on" again, so nothing lifts a firewall that never was
// on and no "firewall is still on" alert appears.
TEST_P(DashboardE2E, AKillSwitchThatCouldNotTurnOnIsShownOff) {
    startSignedIn();
    auto* toggle = find<QAbstractButton>("btnKill");
    ASSERT_NE(toggle, nullptr);
    ASSERT_FALSE(toggle->isChecked());
    const auto alertSaying = [](const QString& text) -> QWidget* {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != QStringLiteral("alertDialog") || !widget->isVisible()) {
                continue;
            }
            for (auto* label : widget->findChildren<QLabel*>()) {
                if (label->text() == text) return widget;
            }
        }
        return nullptr;
    };
    const auto text = [&](const char* key) {
        return QString::fromStdString(graph_->localizer()->string(key));
    };
    auto& firewall = graph_->sdk()->firewallManager();
    const auto lifts = firewall.disableMark();
    const auto refusedSwitchOn = [&](const char* grabName) {
        toggle->click();
        QWidget* refused = nullptr;
        ASSERT_TRUE(pumpUntil(
            [&] { return (refused = alertSaying(text("helpertool.not.installed"))) != nullptr; },
            20s));
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(graph_->makePreferences()->enableIKS());
        EXPECT_EQ(alertSaying(text("dashboard.firewall.still.on.title")), nullptr);
        if (grabName) grab(grabName);
        refused->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
        ASSERT_TRUE(pumpUntil([&] { return !refused->isVisible(); }));
    };
    refusedSwitchOn("kill-switch-refused");

    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    card_->click();  // Disconnect
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));
    ASSERT_TRUE(pumpUntil([&] { return card_->isEnabled(); }));

    refusedSwitchOn(nullptr);
    EXPECT_EQ(firewall.disableMark(), lifts);
}

// The kill switch as the connected screen's details show it, with a helper over its real socket
// that answers every load of the rules with -1, as the helper answers while other users' loads
// hold the rules past its wait: the details never say "on" while the rules are not loaded, and
// the app's retries load them once the helper lets them.
TEST_P(DashboardE2E, TheDetailsSayTheKillSwitchIsNotActiveUntilItsRulesLoad) {
    const std::string socket = (dir_ / "helper.sock").string();
    sdk::testing::SocketHelper helper(socket);
    helper.replies = {{"getVersion", nlohmann::json::array({"1.0.0"})},
                      {"enableFirewall", nlohmann::json::array({-1})},
                      {"disableFirewall", nlohmann::json::array({0})},
                      {"isAnyFirewallEnabled", nlohmann::json::array({1})}};
    deploymentOverrides_["sdk_helper_socket"] = socket;
    startSignedIn();
    const auto text = [&](const char* key) {
        return QString::fromStdString(graph_->localizer()->string(key));
    };
    const QString on = text("dashboard.details.kill.switch.on");
    const QString notActive = text("dashboard.details.kill.switch.not.active");
    // The loads the helper answered, and those it answered with the rules loaded.
    const auto loads = [&](std::optional<int> status = std::nullopt) {
        int count = 0;
        for (const auto& [command, reply] : helper.answered()) {
            count += command == "enableFirewall" &&
                     (!status || reply == nlohmann::json::array({*status}));
        }
        return count;
    };

    auto* toggle = find<QAbstractButton>("btnKill");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    ASSERT_TRUE(pumpUntil([&] { return graph_->makePreferences()->enableIKS(); }));
    EXPECT_TRUE(toggle->isChecked());
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    auto* arrow = find<QToolButton>("btn_show_connection_details");
    ASSERT_TRUE(pumpUntil([&] { return arrow && arrow->isVisible(); }));
    arrow->click();
    QLabel* line = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        line = find<QLabel>("iksStatus");
        return line && line->isVisible();
    }));
    auto* details = findScreen<dashboard::ConnectionDetailController>(window());
    ASSERT_NE(details, nullptr);
    // Every text the line is given: none says "on" while the helper has loaded no rules.
    bool saidOnUnloaded = false;
    auto said = details->model()->iksStatus.observe([&](const std::string& shown) {
        if (QString::fromStdString(shown) == on && loads(0) == 0) saidOnUnloaded = true;
    });
    // Refused twice: the first load and its first retry.
    ASSERT_TRUE(pumpUntil([&] { return loads() >= 2 && line->text() == notActive; }));
    EXPECT_FALSE(saidOnUnloaded);
    EXPECT_TRUE(line->styleSheet().contains(kit::Theme::named("Error").name()));
    EXPECT_EQ(graph_->makePreferences()->enableIKS(), true);
    grab("kill-switch-not-active");

    // The others' loads have ended: the next retry loads the rules.
    helper.setReply("enableFirewall", nlohmann::json::array({0}));
    ASSERT_TRUE(pumpUntil([&] { return line->text() == on; }, 30s));
    EXPECT_FALSE(saidOnUnloaded);
    EXPECT_EQ(loads(0), 1);
    EXPECT_GE(loads(-1), 2);
    EXPECT_FALSE(line->styleSheet().contains(kit::Theme::named("Error").name()));
    grab("kill-switch-on");
    said.reset();

    card_->click();  // Disconnect
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));
    ASSERT_TRUE(pumpUntil([&] { return card_->isEnabled(); }));
    // The engine hears of the end on the SDK's thread, possibly after the status changed.
    EXPECT_TRUE(pumpUntil([&] {
        return engine::Engine(graph_->makeEngineServices()).killSwitchHold() ==
               engine::KillSwitchHold::Off;
    }));
}

// The connect screen refreshes the stored profile as it is made, and shows the recently-connected
// row only once a connection came up: its button names the location and ends the tunnel that is
// up; back on the screen while disconnected, the row is gone again.
TEST_P(DashboardE2E, TheConnectScreenRefreshesTheProfileAndShowsRecentlyConnectedOnceConnected) {
    startSignedIn();
    auto demo = state_->userByLogin(provider::AccountState::kDemoLogin);
    ASSERT_TRUE(demo);
    demo->billingPlan = "2 Years";
    state_->putUser(*demo);
    std::unique_ptr<QWidget> screen(kit::SceneRegistry::shared().instantiate(
        dashboard::ConnectionStateViewController::kStoryboard,
        dashboard::ConnectionStateViewController::kScene, nullptr));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return graph_->makeUser()->billingPlan() == "2 Years"; }, 20s));
    screen.reset();

    auto* row = find<QWidget>("recentlyConnectedView");
    auto* button = find<QPushButton>("btn_recently_connected");
    ASSERT_TRUE(row && button);
    EXPECT_FALSE(row->isVisible());
    EXPECT_FALSE(button->isEnabled());

    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    ASSERT_TRUE(pumpUntil([&] { return row->isVisible() && button->isEnabled(); }));
    const auto recents = graph_->makePreferences()->recents<catalogue::Server>();
    ASSERT_FALSE(recents.empty());
    const auto& recent = recents.front();
    const std::string shown = recent.type == catalogue::ServerType::Country
                                  ? recent.name
                                  : recent.name + ", " + recent.code;
    EXPECT_EQ(button->text().toStdString(), shown);
    EXPECT_EQ(find<QLabel>("recentlyConnectedName")->text().toStdString(),
              graph_->localizer()->string("dashboard.recently.connected"));
    pumpUntil([&] { return find<QWidget>("connectedView")->isVisible(); });
    grab("recently-connected");

    button->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));
    window().hide();
    window().show();
    EXPECT_TRUE(pumpUntil([&] { return !row->isVisible() && !button->isEnabled(); }));
}

// The recently-connected row comes with a connection and stays when the connection ends, by a
// disconnect or by a failed attempt: its button dials the last location again. Only the screen
// coming into view disconnected (here a relaunch) puts it away.
TEST_P(DashboardE2E, TheRecentlyConnectedRowOutlivesTheConnectionAndDialsTheLastLocation) {
    startSignedIn();
    const auto row = [&] { return find<QWidget>("recentlyConnectedView"); };
    const auto button = [&] { return find<QPushButton>("btn_recently_connected"); };
    ASSERT_TRUE(row() && button());
    EXPECT_FALSE(row()->isVisible());
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("btn_recently_connected"));
    const auto connected = [&] { return status() == sdk::vpn_status::kConnected; };
    const auto disconnected = [&] { return status() == sdk::vpn_status::kDisconnected; };
    const auto offered = [&] { return row()->isVisible() && button()->isEnabled(); };
    // Every slide over before a grab. The slot has no meta-object of its own, so it is found by
    // its C++ type: findChild would take any widget for one.
    const auto settled = [&] {
        const auto widgets = window().findChildren<QWidget*>();
        return std::none_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
            auto* slot = dynamic_cast<kit::PanelSlot*>(widget);
            return slot && slot->running();
        });
    };

    card_->click();
    ASSERT_TRUE(pumpUntil(connected));
    ASSERT_TRUE(pumpUntil(offered));
    const auto recents = graph_->makePreferences()->recents<catalogue::Server>();
    ASSERT_FALSE(recents.empty());
    const catalogue::Server last = recents.front();
    card_->click();
    ASSERT_TRUE(pumpUntil(disconnected));
    EXPECT_TRUE(pumpUntil(settled));
    ASSERT_TRUE(offered()) << "put away by the disconnect";
    grab("disconnected-recent-row");

    // The row's button, not the card's, dials the location it names.
    button()->click();
    ASSERT_TRUE(pumpUntil(connected));
    const auto dialed = graph_->makeAppPreferences()->lastConnection<catalogue::Server>();
    ASSERT_TRUE(dialed);
    EXPECT_EQ(dialed->server.name, last.name);
    EXPECT_EQ(dialed->server.code, last.code);
    card_->click();
    ASSERT_TRUE(pumpUntil(disconnected));

    ASSERT_NE(dialIntoTheNotice("connect_error"), nullptr);
    EXPECT_TRUE(pumpUntil(settled));
    ASSERT_TRUE(offered()) << "put away by the failed attempt";
    grab("failed-recent-row");
    button()->click();
    ASSERT_TRUE(pumpUntil(connected));
    card_->click();
    ASSERT_TRUE(pumpUntil(disconnected));

    relaunch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(row()->isVisible()) << "shown after the relaunch";
    EXPECT_FALSE(button()->isEnabled());
}

// The connect screen asks for the profile once, as it is made: one GET of the profile carrying
// the app's common items and nothing else, whose answer lands in the user record. Coming on
// screen, again and again, asks nothing more: the next ask is the next screen's.
TEST_P(DashboardE2E, TheConnectScreenAsksForTheProfileOnceAsItIsMade) {
    startSignedIn();
    const auto asks = [&] {
        std::vector<nlohmann::json> found;
        for (const auto& entry : server_->requestLog().toJson()) {
            if (entry["path"] == "/QoxVPN/user/profile") found.push_back(entry);
        }
        return found;
    };
    const auto makeScreen = [] {
        return std::unique_ptr<QWidget>(kit::SceneRegistry::shared().instantiate(
            dashboard::ConnectionStateViewController::kStoryboard,
            dashboard::ConnectionStateViewController::kScene, nullptr));
    };
    const auto servePlan = [&](const char* plan) {
        state_->updateUser(provider::AccountState::kDemoLogin,
                           [plan](provider::AccountUser& user) { user.billingPlan = plan; });
    };
    const auto stored = [&](const char* plan) {
        return pumpUntil([&] { return graph_->makeUser()->billingPlan() == plan; }, 20s);
    };

    // The sign-in's own asks first: its own, and the one of the dashboard made with it, which
    // may still be on its way when the dashboard shows.
    ASSERT_TRUE(pumpUntil([&] { return asks().size() >= 2; }));
    server_->requestLog().clear();
    servePlan("2 Years");
    auto screen = makeScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(findScreen<dashboard::ConnectionComponentsController>(*screen), nullptr);
    ASSERT_TRUE(stored("2 Years"));
    const auto first = asks();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["method"], "GET");
    EXPECT_EQ(first[0]["body"], "");
    std::vector<std::string> items;
    for (const auto& [key, value] : first[0]["query"].items()) items.push_back(key);
    EXPECT_EQ(items, (std::vector<std::string>{"app_version", "device_id", "device_model",
                                               "device_type", "locale", "release_type"}));
    EXPECT_EQ(first[0]["query"]["locale"], language());

    for (int round = 0; round < 2; ++round) {
        screen->show();
        ASSERT_TRUE(pumpUntil([&] { return screen->isVisible(); }));
        screen->hide();
    }
    servePlan("3 Years");
    auto second = makeScreen();
    ASSERT_TRUE(stored("3 Years"));
    EXPECT_EQ(asks().size(), 2u);
}

// An account with a dedicated IP ends the session holding it elsewhere from the connection
// details: the sheet on the main window sends the request, says how it went and stays open; a
// failure says so too; Close ends the sheet.
TEST_P(DashboardE2E, TheDedicatedSessionSheetEndsTheSessionHeldElsewhere) {
    startSignedIn();
    ASSERT_TRUE(pumpUntil(
        [&] { return graph_->makePreferences()->dedicatedServer<catalogue::Server>().has_value(); },
        20s));
    state_->updateUser(provider::AccountState::kDemoLogin,
                       [](provider::AccountUser& user) { user.dedicatedIp->sessionActive = true; });
    find<QToolButton>("btn_show_connection_details")->click();
    auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
    ASSERT_NE(screen, nullptr);
    QPushButton* open = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        open = screen->details() ? screen->details()->findChild<QPushButton*>(
                                       QStringLiteral("killDedicatedSessionButton"))
                                 : nullptr;
        return open && open->isVisible();
    }));
    open->click();
    QPointer<QDialog> sheet;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = window().findChild<QDialog*>(QStringLiteral("KillDedicatedSession"));
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(sheet->isModal());
    const auto text = [&](const char* key) {
        return QString::fromStdString(graph_->localizer()->string(key));
    };
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
              text("kill.dedicated.session.title"));
    auto* kill = sheet->findChild<QPushButton*>(QStringLiteral("killSessionButton"));
    EXPECT_EQ(kill->text(), text("kill.session"));
    auto* outcome = sheet->findChild<QLabel*>(QStringLiteral("outcomeLabel"));
    const auto grabSheet = [&](const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString file = QStringLiteral(QOX_GRABS_DIR "/dashboard-%1-%2.png")
                                 .arg(QLatin1String(name), QString::fromStdString(language()));
        EXPECT_TRUE(sheet->grab().save(file)) << file.toStdString();
    };
    grabSheet("dedicated-session");

    kill->click();
    ASSERT_TRUE(pumpUntil([&] { return outcome->isVisible(); }, 20s));
    EXPECT_EQ(outcome->text(), text("kill.dedicated.session.done"));
    EXPECT_FALSE(
        state_->userByLogin(provider::AccountState::kDemoLogin)->dedicatedIp->sessionActive);
    EXPECT_TRUE(sheet->isVisible());
    grabSheet("dedicated-session-ended");

    provider::Fault unavailable;
    unavailable.path = "/QoxVPN/kill/session/dedicated/ip";
    unavailable.httpStatus = 503;
    unavailable.times = 1;
    server_->faults().set(unavailable);
    kill->click();
    ASSERT_TRUE(pumpUntil([&] { return kill->isEnabled() && outcome->isVisible(); }, 20s));
    EXPECT_NE(outcome->text(), text("kill.dedicated.session.done"));
    EXPECT_FALSE(outcome->text().isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    int ended = -1;
    QObject::connect(sheet, &QDialog::finished, [&](int code) { ended = code; });
    sheet->findChild<QPushButton*>(QStringLiteral("dismissButton"))->click();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(pumpUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
}

// A first sign-in: the welcome screen already stored the country list, no recommendation has
// answered yet. The card says the locations are loading, not that there are none, until the
// recommended location arrives and shows. The SDK's queue is held by a request of the test's
// own, so the app's request waits behind it for as long as the test looks.
TEST_P(DashboardE2E, TheFirstScreenAfterSignInSaysLoadingUntilTheRecommendationArrives) {
    startApp(language());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !graph_->makeAppPreferences()
                        ->countries<catalogue::CachedCountry>()
                        .value_or(std::vector<catalogue::CachedCountry>{})
                        .empty();
        },
        20s));
    auto gate = std::make_shared<std::promise<void>>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto released = gate->get_future().share();
    const auto hold = [held, released] {
        held->store(true);
        released.wait();
    };
    graph_->sdk()->sharedManager()->recommendedLocation(
        [hold](const std::optional<sdk::Location>&) { hold(); }, [hold](const Error&) { hold(); });
    // Released whatever happens below: the SDK's queue must not stay blocked past the test.
    struct Release {
        std::shared_ptr<std::promise<void>> gate;
        ~Release() { gate->set_value(); }
    } release{gate};
    ASSERT_TRUE(pumpUntil([&] { return held->load(); }));
    // The stand-in answered the welcome screen at once; a real one may not have yet.
    graph_->makeAppPreferences()->setRecommendedServer<catalogue::Server>(std::nullopt);

    login_->signInButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !readLines(opened()).empty(); }, 20s));
    ASSERT_EQ(secondStart(browse(readLines(opened()).front())), 0);
    QWidget& root = window();
    QLabel* name = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            name = root.findChild<QLabel*>(QStringLiteral("recommendedName"));
            if (name && !name->isVisible()) {
                if (auto* home = root.findChild<QAbstractButton*>(QStringLiteral("tab0")))
                    home->click();
            }
            return name && name->isVisible();
        },
        20s));
    // Whatever was already posted to the window has been shown.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const std::string loading = graph_->localizer()->string("dashboard.location.loading");
    EXPECT_NE(loading, "dashboard.location.loading");
    EXPECT_EQ(name->text().toStdString(), loading);
    EXPECT_FALSE(find<QPushButton>("btnRecommendedLocation")->isEnabled());
    grab("loading-after-sign-in");

    gate->set_value();
    release.gate = std::make_shared<std::promise<void>>();
    std::optional<catalogue::Server> recommended;
    ASSERT_TRUE(pumpUntil(
        [&] {
            recommended = graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
            return recommended.has_value();
        },
        20s));
    const std::string title = recommended->type == catalogue::ServerType::Country
                                  ? recommended->name
                                  : kit::locationTitle(recommended->name, recommended->code);
    EXPECT_TRUE(pumpUntil([&] { return name->text().toStdString() == title; }))
        << name->text().toStdString();
}

// The one-click connect lives in the tray: its first item runs the one-click toggle, whose
// quick connect asks for the recommended location as a smart connection; once connected, the
// menu built afresh offers to disconnect. The location it keeps names its country as a connect
// from the card does: the card, the recently-connected row and the recent tile show the
// country's code and flag, and still do after the app starts again over the same stores.
TEST_P(DashboardE2E, TheTraysFirstItemConnectsAndDisconnects) {
    startSignedIn();
    auto* appMain = findScreen<dashboard::AppMainViewController>(window());
    ASSERT_TRUE(appMain && appMain->statusMenu());
    const auto firstItem = [&](const char* key) {
        std::unique_ptr<QMenu> menu(appMain->statusMenu()->buildMenu());
        EXPECT_EQ(menu->actions().value(0)->text().toStdString(), graph_->localizer()->string(key));
        menu->actions().value(0)->trigger();
    };
    const auto recommended = graph_->makeAppPreferences()->recommendedServer<catalogue::Server>();
    ASSERT_TRUE(recommended);
    ASSERT_NE(recommended->id, recommended->code) << "a city, whose id is no country code";
    std::vector<catalogue::Server> requested;
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, nullptr,
        platform::NotificationCenter::Delivery::PostingThread,
        [&](const platform::Notification& note) {
            if (const auto* server = std::any_cast<catalogue::Server>(&note.object)) {
                requested.push_back(*server);
            }
        });
    firstItem("status.menu.connect");
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].type, catalogue::ServerType::FastestServer);
    EXPECT_EQ(requested[0].id, recommended->id);
    EXPECT_EQ(requested[0].code, recommended->code);
    const auto dialled = graph_->makeAppPreferences()->lastConnection<catalogue::Server>();
    ASSERT_TRUE(dialled);
    EXPECT_EQ(dialled->connectVia, core::ConnectVia::SmartConnect);
    EXPECT_EQ(dialled->selectedInterface, core::SelectedInterface::Recommended);
    EXPECT_EQ(dialled->server.code, recommended->code);
    EXPECT_EQ(dialled->selectedInterfaceScreen, core::SelectedInterfaceScreen::Topbar);
    firstItem("status.menu.disconnect");
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kDisconnected; }));

    const std::string title = kit::locationTitle(recommended->name, recommended->code);
    const auto flagShown = [&](const char* label, const std::string& code) {
        auto* image = find<QLabel>(label);
        if (!image || image->pixmap().isNull()) return false;
        const QPixmap shown = image->pixmap();
        const QImage expected =
            kit::Icons::shared()
                .flag(code)
                .pixmap(shown.deviceIndependentSize().toSize(), shown.devicePixelRatio())
                .toImage();
        return shown.toImage() == expected;
    };
    // Not the grey globe every unknown code gets.
    ASSERT_NE(kit::Icons::shared().flagPath(recommended->code),
              kit::Icons::shared().flagPath(recommended->id));
    const auto showsTheCountry = [&](const char* life) {
        SCOPED_TRACE(life);
        EXPECT_TRUE(pumpUntil([&] {
            auto* name = find<QLabel>("recommendedName");
            return name && name->text().toStdString() == title;
        })) << find<QLabel>("recommendedName")->text().toStdString();
        EXPECT_TRUE(flagShown("recommendedImgView", recommended->code));
        EXPECT_EQ(find<QPushButton>("btn_recently_connected")->text().toStdString(), title);
        EXPECT_TRUE(flagShown("recentlyConnectedImgView", recommended->code));
        QWidget* tile = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            tile = find<QWidget>("dashboardRecent");
            return tile && tile->isVisible();
        }));
        EXPECT_EQ(
            tile->findChild<QPushButton*>(QStringLiteral("recentButton"))->text().toStdString(),
            recommended->name);
        EXPECT_TRUE(flagShown("countryImgView", recommended->code));
    };
    showsTheCountry("after the disconnect");
    grab("tray-connect-recent");

    relaunch();
    ASSERT_FALSE(HasFatalFailure());
    showsTheCountry("after a relaunch");
}

// A start the SDK refuses (the tunnel could not be set up) is no silent "Unsecured": the bar
// names the failure and offers the troubleshooting, as a failed dial does.
TEST_P(DashboardE2E, AConnectTheSdkRefusesShowsTheCannotConnectNotice) {
    startSignedIn();
    QPushButton* action = dialIntoTheNotice("connect_error");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(status(), sdk::vpn_status::kDisconnected);
    const auto message = QString::fromStdString(graph_->localizer()->string("error.5020"));
    const auto named = [&] {
        for (auto* label : window().findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(message)) return true;
        }
        return false;
    };
    EXPECT_TRUE(pumpUntil(named));
    EXPECT_EQ(action->text().toStdString(),
              graph_->localizer()->string("dashboard.error.action.troubleshoot"));
    grab("connect-refused");
}

// The support tab as a user meets it: a ticket pasted into the form is cut to its limit, a
// failing provider keeps it, and Submit again delivers it with its number shown.
TEST_P(DashboardE2E, ATicketWrittenInTheSupportTabReachesTheProvider) {
    // The form fades in inside the page's own fade: Qt paints no widget inside another's paint.
    test_support::QtMessageCapture qtWarnings;
    startSignedIn();
    find<QAbstractButton>("tab3")->click();
    support::SupportViewController1* support = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        support = findScreen<support::SupportViewController1>(window());
        return support && support->isVisible();
    }));
    support->getHelpViewController()->entry(0)->click();
    support::SubmitTicketNewViewController* form = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        form = support->submitTicketNewViewController();
        return form && form->isVisible();
    }));
    const auto visibleDialogs = [] {
        std::vector<QWidget*> found;
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("alertDialog") && widget->isVisible())
                found.push_back(widget);
        return found;
    };
    QString text;
    while (text.size() < 1600) text += QStringLiteral("The tunnel drops every hour. ");
    text.truncate(1600);
    QApplication::clipboard()->setText(text);
    form->textViewMessage()->setFocus();
    form->textViewMessage()->paste();
    EXPECT_EQ(form->textViewMessage()->toPlainText(), text.left(1500));
    ASSERT_TRUE(pumpUntil([&] { return visibleDialogs().size() == 1; }));
    visibleDialogs()[0]->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    ASSERT_TRUE(pumpUntil([&] { return visibleDialogs().empty(); }));

    provider::Fault unavailable;
    unavailable.path = "/QoxVPN/ticket/create";
    unavailable.httpStatus = 503;
    unavailable.times = 1;
    server_->faults().set(unavailable);
    form->submitButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return form->errorLabel()->isVisible(); }, 20s));
    EXPECT_EQ(form->textViewMessage()->toPlainText(), text.left(1500));
    EXPECT_TRUE(state_->tickets().empty());
    ASSERT_TRUE(pumpUntil([&] { return form->graphicsEffect() == nullptr; }));  // faded in
    grab("support-ticket-failed");

    form->submitButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return visibleDialogs().size() == 1; }, 20s));
    const auto tickets = state_->tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].request["message"], text.left(1500).toStdString());
    EXPECT_EQ(tickets[0].request["username"], graph_->makeUser()->vpnUsername());
    EXPECT_EQ(tickets[0].request["locale"], language());
    EXPECT_TRUE(tickets[0].request.contains("device_id"));
    EXPECT_TRUE(tickets[0].request.contains("release_type"));
    const auto* informative =
        visibleDialogs()[0]->findChild<QLabel*>(QStringLiteral("alertInformative"));
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(informative->text().contains(QString::fromStdString(tickets[0].tid)));
    grab("support-ticket-sent");
    visibleDialogs()[0]->findChild<QPushButton*>(QStringLiteral("alertButton0"))->click();
    for (const auto& warning : qtWarnings.warnings()) {
        EXPECT_EQ(warning.find("QPainter"), std::string::npos) << warning;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DashboardE2E, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
