// The menus and buttons that can tear down what holds them, picked as a user picks them: on the
// shown popup or window, by a mouse click on the item and by Return on it. The app runs in this
// process with its real wiring against the stand-in provider. scripts/memcheck runs these under
// valgrind, which sees Qt's own code touch a widget that is gone.
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "shown_menu.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/kit/window_registry.h"
#include "ui/launch/initial_view_controller.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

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

class ShownMenus;

// An item that ends what holds it: how it is reached and picked, in which language and by
// which press, and whether the app then signs out or quits.
struct TearDownCase {
    const char* name;
    const char* language;
    Press press;
    void (ShownMenus::*pick)();
    bool signsOut;  // else the app ends its loop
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
    // The profile page's sign-out button, clicked, or pressed with the keyboard (a push button
    // outside a dialog takes Space, not Return).
    void profileSignOut() {
        auto* tab = find<QAbstractButton>("tab4");
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
        QPushButton* button = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            button = find<QPushButton>("logoutButton");
            return button && button->isVisible();
        }));
        if (GetParam().press == Press::Mouse) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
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

    // The sign-in screen, signed out, with its button ready.
    bool onTheSignInScreen() {
        return pumpUntil([&] {
            login_ = findScreen<ui::account::LoginViewController>(window());
            return login_ && login_->isVisible() && login_->signInButton()->isEnabled() &&
                   !graph_->makeUser()->loggedIn();
        });
    }
};

// The choice runs once the popup or button is done with its click or key: a sign-out reaches
// the sign-in screen and a new sign-in works; a quit ends the app's loop once.
TEST_P(ShownMenus, PickedThenTheAppGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn(GetParam().language));
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().pick)());
    if (!GetParam().signsOut) {
        EXPECT_TRUE(pumpUntil([&] { return quits_ > 0; }));
        EXPECT_EQ(quits_, 1);
        return;
    }
    ASSERT_TRUE(onTheSignInScreen());
    EXPECT_TRUE(graph_->tokens()->accessToken().empty());
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(graph_->makeUser()->loggedIn());
    EXPECT_TRUE(pumpUntil([&] { return appMain() && appMain()->statusMenu(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Items, ShownMenus,
    ::testing::Values(
        TearDownCase{"tray_signout_en_mouse", "en", Press::Mouse, &ShownMenus::traySignOut, true},
        TearDownCase{"tray_signout_pl_return", "pl", Press::Return, &ShownMenus::traySignOut, true},
        TearDownCase{"tray_quit_en_mouse", "en", Press::Mouse, &ShownMenus::trayQuit, false},
        TearDownCase{"tray_quit_pl_return", "pl", Press::Return, &ShownMenus::trayQuit, false},
        TearDownCase{"tray_signout_connected_en_mouse", "en", Press::Mouse,
                     &ShownMenus::traySignOutConnected, true},
        TearDownCase{"tray_signout_connected_pl_return", "pl", Press::Return,
                     &ShownMenus::traySignOutConnected, true},
        TearDownCase{"profile_signout_en_mouse", "en", Press::Mouse, &ShownMenus::profileSignOut,
                     true},
        TearDownCase{"profile_signout_pl_keyboard", "pl", Press::Return,
                     &ShownMenus::profileSignOut, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qox::app
