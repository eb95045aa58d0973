// The menus and buttons that can tear down what holds them, picked as a user picks them: on the
// shown popup or window, by a mouse click on the item and by Return on it. The app runs in this
// process with its real wiring against the stand-in provider. scripts/memcheck runs these under
// valgrind, which sees Qt's own code touch a widget that is gone.
#include "account/vpn_account.h"
#include "provider/route_support.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "shown_menu.h"
#include "ui/account/switch_account_view_controller.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/custom_segmented_control.h"
#include "ui/kit/relauncher.h"
#include "ui/kit/sheet_queue.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/settings/preferences1_view_controller.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

using qox::shown_menu::chooseMenuItem;
using qox::shown_menu::Press;
using qox::shown_menu::shownMenu;
using testing::findScreen;
using testing::pumpUntil;

// The login's second VPN account at the provider.
constexpr const char* kOtherAccount = "qoxdemo2";
constexpr const char* kOtherPassword = "other-vpn-pass";

class ShownMenus;

// An item that ends what holds it: how it is reached and picked, in which language and by
// which press, and what the app does next (signs out, quits or relaunches).
struct TearDownCase {
    const char* name;
    const char* language;
    Press press;
    void (ShownMenus::*pick)();
    void (ShownMenus::*then)();
};

inline void PrintTo(const TearDownCase& row, std::ostream* out) {
    *out << row.name;
}

class ShownMenus : public testing::ProviderDesktopFixture<::testing::TestWithParam<TearDownCase>> {
  public:
    void trayQuit() { ASSERT_TRUE(chooseTrayItem("status.menu.quit.app")); }
    void traySignOut() { ASSERT_TRUE(chooseTrayItem("status.menu.logout")); }
    // Connected, the sign-out asks first; Return takes its default, the sign-out.
    void traySignOutConnected() {
        card_->click();
        ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }, 60s));
        ASSERT_TRUE(chooseTrayItem("status.menu.logout"));
        ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }));
        QTest::keyClick(alerts()[0], Qt::Key_Return);
    }
    // Connected, Sign Out chosen twice asks once: the question shown is the only one, and
    // Escape keeps the user and the connection with nothing asked after it. Chosen again, the
    // question is answered with a sign-out.
    void traySignOutTwiceConnected() {
        card_->click();
        ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }, 60s));
        ASSERT_TRUE(chooseTrayItem("status.menu.logout"));
        ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }));
        const QPointer<QWidget> asked = alerts()[0];
        ASSERT_TRUE(chooseTrayItem("status.menu.logout"));
        // The menu's choice runs in a later turn of the loop: that turn, and nothing else.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        ASSERT_EQ(alerts(), std::vector<QWidget*>{asked.data()});
        kit::SheetQueue* queue = kit::SheetQueue::of(&window());
        EXPECT_EQ(queue->waiting(), 0u) << "the question waits to be asked again";
        QWindow* keyboard = QGuiApplication::focusWindow();
        ASSERT_NE(keyboard, nullptr);
        EXPECT_EQ(keyboard, asked->windowHandle()) << "the question does not have the keyboard";
        QTest::keyClick(keyboard, Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([&] { return asked.isNull() || !asked->isVisible(); }));
        EXPECT_TRUE(alerts().empty()) << "asked a second time";
        EXPECT_EQ(queue->current(), nullptr);
        EXPECT_TRUE(graph_->makeUser()->loggedIn());
        EXPECT_EQ(status(), sdk::vpn_status::kConnected);

        ASSERT_TRUE(chooseTrayItem("status.menu.logout"));
        ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }));
        answerAlert(0);
    }
    // The profile page's sign-out button.
    void profileSignOut() {
        auto* tab = find<QAbstractButton>("tab4");
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        QPushButton* button = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            button = find<QPushButton>("logoutButton");
            return button && button->isVisible();
        }));
        press(button);
    }
    // Settings → application → language → the other language, confirmed on the alert.
    void otherLanguage() {
        auto* tab = find<QAbstractButton>("tab7");
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        settings::Preferences1ViewController* settings = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            settings = findScreen<settings::Preferences1ViewController>(window());
            return settings && settings->isVisible();
        }));
        QTest::mouseClick(settings->customSegmentedControl()->segments()[1], Qt::LeftButton);
        QPushButton* open = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            open = settings->findChild<QPushButton*>(QStringLiteral("openLanguages"));
            return open && open->isVisible() && !settings->containerViewVPNSettings()->isVisible();
        }));
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return settings->constraintLanguageController() == 0; }));
        auto* choice = settings->languagesPanel()->findChild<QPushButton*>(
            QString::fromLatin1(otherLanguageCode() == "pl" ? "polish" : "english"));
        ASSERT_NE(choice, nullptr);
        press(choice);
        ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }));
        answerAlert(0);
    }
    // The login owns a second VPN account, and the store of an earlier run found the one in use
    // disabled. No sign-in stores more than the profile's one account, so the list of two is
    // written here as the store keeps it. The next start warns of the disabled account; its
    // "switch account" opens the sheet, where the other account is picked and confirmed.
    // The start's profile refresh brings the provider's "active": it is held until the warning
    // is up, and the user answers once it has landed, as it does long before a real start's
    // warning.
    void otherAccount() {
        const std::string profile = std::string(provider::kApiPrefix) + "/user/profile";
        state_->updateUser(provider::AccountState::kDemoLogin, [](provider::AccountUser& user) {
            provider::VpnAccount other;
            other.username = kOtherAccount;
            other.password = kOtherPassword;
            user.vpnAccounts.push_back(other);
        });
        auto preferences = graph_->makePreferences();
        auto accounts = preferences->vpnAccounts<qox::account::VPNAccount>();
        ASSERT_EQ(accounts.size(), 1u);
        accounts.push_back(accounts.front());
        accounts.back().username = kOtherAccount;
        preferences->setVpnAccounts(accounts);
        graph_->makeUser()->setStatus(core::User::Status::Disabled);

        server_->faults().hold(profile);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_TRUE(pumpUntil([&] { return alerts().size() == 1; }, 20s));
        pacing_->stopHurrying();
        server_->faults().release(profile);
        ASSERT_TRUE(
            pumpUntil([&] { return graph_->makeUser()->status() == core::User::Status::Active; }));
        auto* choice = alerts()[0]->findChild<QPushButton*>(QStringLiteral("alertButton2"));
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->text(), text("user.disable.popup.button.three"));
        press(choice);

        ui::account::SwitchAccountViewController* sheet = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            sheet = shownSheet();
            return sheet && sheet->tableView()->count() == 2;
        }));
        QListWidget* list = sheet->tableView();
        if (GetParam().press == Press::Mouse) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(1)).center());
            ASSERT_TRUE(sheet->switchButton()->isEnabled());
            QTest::mouseClick(sheet->switchButton(), Qt::LeftButton);
        } else {
            list->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 2 && list->currentRow() != 1; ++i) {
                QTest::keyClick(list, Qt::Key_Down);
            }
            ASSERT_EQ(list->currentRow(), 1);
            QTest::keyClick(list, Qt::Key_Return);
        }
    }
    // The sheet is gone, the picked account is the one in use, and it connects.
    void goesOnWithTheOtherAccount() {
        ASSERT_TRUE(pumpUntil([&] {
            auto user = graph_->makeUser();
            return user->vpnUsername() == kOtherAccount &&
                   user->vpnPassword() == std::optional<std::string>(kOtherPassword);
        }));
        EXPECT_TRUE(pumpUntil([&] { return shownSheet() == nullptr; }));
        ASSERT_NO_FATAL_FAILURE(goHome());
        card_->click();
        ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }, 60s));
        EXPECT_EQ(graph_->makeUser()->vpnUsername(), kOtherAccount);
    }
    // A sign-out reaches the sign-in screen, and a new sign-in works.
    void signsOutAndIn() {
        ASSERT_TRUE(onTheSignInScreen());
        EXPECT_TRUE(graph_->tokens()->accessToken().empty());
        ASSERT_NO_FATAL_FAILURE(signIn());
        EXPECT_TRUE(graph_->makeUser()->loggedIn());
        EXPECT_TRUE(pumpUntil([&] { return appMain() && appMain()->statusMenu(); }));
    }
    // The app ends its loop once.
    void quits() {
        EXPECT_TRUE(pumpUntil([&] { return quits_ > 0; }));
        EXPECT_EQ(quits_, 1);
    }
    // The new language is stored, the app asks for itself to be started again and quits once.
    void relaunchesInTheOtherLanguage() {
        ASSERT_NO_FATAL_FAILURE(quits());
        EXPECT_EQ(graph_->makeAppPreferences()->preferredLanguageCode(), otherLanguageCode());
        ASSERT_EQ(desktop_->launches.size(), 1u);
        EXPECT_EQ(desktop_->launches[0].path,
                  QCoreApplication::applicationFilePath().toStdString());
        EXPECT_EQ(desktop_->launches[0].arguments,
                  std::vector<std::string>{kit::Relauncher::kRelaunchedArgument});
    }

  protected:
    // A short server list: under valgrind a realistic one takes longer to serve and read than
    // the SDK waits for it.
    ShownMenus() { inventoryShape_ = {6, 12, 2, 3}; }
    // The app outlives its test; its window must not stay "the first window" the next test's
    // tray brings up.
    void TearDown() override {
        if (running_) {
            window().hide();
            kit::WindowRegistry::shared().remove(&window());
        }
        ProviderDesktopFixture::TearDown();
    }

    QString text(const char* key) const {
        return QString::fromStdString(graph_->localizer()->string(key));
    }

    dashboard::AppMainViewController* appMain() const {
        return findScreen<dashboard::AppMainViewController>(window());
    }

    // The tray's menu as a click on its icon opens it.
    QMenu* openTrayMenu() {
        auto* page = appMain();
        if (page == nullptr || page->statusMenu() == nullptr) return nullptr;
        page->statusMenu()->statusMenuClicked(QSystemTrayIcon::Trigger);
        return shownMenu(QStringLiteral("statusMenu"));
    }
    bool chooseTrayItem(const char* key) {
        QMenu* menu = openTrayMenu();
        return menu != nullptr && chooseMenuItem(*menu, text(key), GetParam().press);
    }

    // A click on the control, or the keyboard's press of it (a push button outside a dialog
    // takes Space, not Return).
    void press(QAbstractButton* button) {
        if (GetParam().press == Press::Mouse) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
    }
    // The alert's button `index` clicked, or its default taken with Return.
    void answerAlert(int index) {
        QWidget* alert = alerts().at(0);
        if (GetParam().press == Press::Mouse) {
            QTest::mouseClick(
                alert->findChild<QPushButton*>(QStringLiteral("alertButton%1").arg(index)),
                Qt::LeftButton);
        } else {
            QTest::keyClick(alert, Qt::Key_Return);
        }
    }
    std::string otherLanguageCode() const {
        return std::string(GetParam().language) == "pl" ? "en" : "pl";
    }

    // The account sheet shown over this app's window.
    ui::account::SwitchAccountViewController* shownSheet() const {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* sheet = dynamic_cast<ui::account::SwitchAccountViewController*>(widget);
            if (sheet && sheet->isVisible() && sheet->parentWidget() &&
                sheet->parentWidget()->window() == &window())
                return sheet;
        }
        return nullptr;
    }

    // The sign-in screen, signed out, with its button ready.
    bool onTheSignInScreen() {
        return pumpUntil([&] {
            login_ = findScreen<ui::account::LoginViewController>(window());
            return login_ && login_->isVisible() && login_->signInButton()->isEnabled() &&
                   !graph_->makeUser()->loggedIn();
        });
    }
};

// The choice runs once the popup or button is done with its click or key, and the app goes on
// from it: signs in again, quits once or relaunches itself in the other language.
TEST_P(ShownMenus, PickedThenTheAppGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn(GetParam().language));
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().pick)());
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().then)());
}

using M = ShownMenus;
INSTANTIATE_TEST_SUITE_P(
    Items, ShownMenus,
    ::testing::Values(
        TearDownCase{"tray_signout_en_mouse", "en", Press::Mouse, &M::traySignOut,
                     &M::signsOutAndIn},
        TearDownCase{"tray_signout_pl_return", "pl", Press::Return, &M::traySignOut,
                     &M::signsOutAndIn},
        TearDownCase{"tray_quit_en_mouse", "en", Press::Mouse, &M::trayQuit, &M::quits},
        TearDownCase{"tray_quit_pl_return", "pl", Press::Return, &M::trayQuit, &M::quits},
        TearDownCase{"tray_signout_connected_en_mouse", "en", Press::Mouse,
                     &M::traySignOutConnected, &M::signsOutAndIn},
        TearDownCase{"tray_signout_connected_pl_return", "pl", Press::Return,
                     &M::traySignOutConnected, &M::signsOutAndIn},
        TearDownCase{"tray_signout_twice_connected_en_mouse", "en", Press::Mouse,
                     &M::traySignOutTwiceConnected, &M::signsOutAndIn},
        TearDownCase{"tray_signout_twice_connected_pl_return", "pl", Press::Return,
                     &M::traySignOutTwiceConnected, &M::signsOutAndIn},
        TearDownCase{"profile_signout_en_mouse", "en", Press::Mouse, &M::profileSignOut,
                     &M::signsOutAndIn},
        TearDownCase{"profile_signout_pl_keyboard", "pl", Press::Return, &M::profileSignOut,
                     &M::signsOutAndIn},
        TearDownCase{"language_relaunch_en_mouse", "en", Press::Mouse, &M::otherLanguage,
                     &M::relaunchesInTheOtherLanguage},
        TearDownCase{"language_relaunch_pl_keyboard", "pl", Press::Return, &M::otherLanguage,
                     &M::relaunchesInTheOtherLanguage},
        TearDownCase{"switch_account_en_mouse", "en", Press::Mouse, &M::otherAccount,
                     &M::goesOnWithTheOtherAccount},
        TearDownCase{"switch_account_pl_keyboard", "pl", Press::Return, &M::otherAccount,
                     &M::goesOnWithTheOtherAccount}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qox::app
