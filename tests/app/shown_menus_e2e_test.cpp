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
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

using qox::shown_menu::chooseMenuItem;
using qox::shown_menu::Press;
using qox::shown_menu::shownMenu;
using testing::findScreen;
using testing::pumpUntil;

class ShownMenus : public testing::ProviderDesktopFixture<
                       ::testing::TestWithParam<std::tuple<const char*, Press>>> {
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

    std::string language() const { return std::get<0>(GetParam()); }
    Press press() const { return std::get<1>(GetParam()); }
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
    bool chooseTrayItem(const char* key, Press how) {
        QMenu* menu = openTrayMenu();
        return menu != nullptr && chooseMenuItem(*menu, text(key), how);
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

// Sign Out on the tray's shown menu leaves the menu's own event handling before the signed-in
// screens and the tray go; the sign-in screen comes back and a new sign-in works.
TEST_P(ShownMenus, SignOutFromTheTrayThenSignInAgain) {
    ASSERT_NO_FATAL_FAILURE(startSignedIn(language()));
    ASSERT_TRUE(chooseTrayItem("status.menu.logout", press()));
    ASSERT_TRUE(onTheSignInScreen());
    EXPECT_TRUE(graph_->tokens()->accessToken().empty());
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(graph_->makeUser()->loggedIn());
    EXPECT_TRUE(pumpUntil([&] { return appMain() && appMain()->statusMenu(); }));
}

INSTANTIATE_TEST_SUITE_P(Presses, ShownMenus,
                         ::testing::Values(std::make_tuple("en", Press::Mouse),
                                           std::make_tuple("pl", Press::Return)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    qox::shown_menu::pressName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace qox::app
