// The main window's side bar as a signed-in user meets it in the running app's wiring: the menu
// entry and its page list, the password-manager entry and its popup, and every page of the
// container built from a registered scene.
#include "core/user.h"
#include "core/web_link.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/tab_list_view_controller.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/scene_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qox::app {
namespace {

using namespace std::chrono_literals;

using testing::findScreen;
using testing::pumpUntil;
using testing::readLines;

class MainWindowReach
    : public testing::ProviderDesktopFixture<::testing::TestWithParam<const char*>> {
  protected:
    void SetUp() override {
        ProviderDesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        startSignedIn(std::string(GetParam()));
        if (HasFatalFailure()) return;
        appMain_ = findScreen<dashboard::AppMainViewController>(window());
        ASSERT_NE(appMain_, nullptr);
    }

    template <typename T>
    T* find(const QString& name) const {
        return window().findChild<T*>(name);
    }
    QString text(const char* key) const {
        return QString::fromStdString(graph_->localizer()->string(key));
    }
    void grab(const char* name) {
        const QString file = QStringLiteral(QOX_GRABS_DIR "/main-window-%1-%2.png")
                                 .arg(QLatin1String(name), QLatin1String(GetParam()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(window().grab().save(file)) << file.toStdString();
    }
    bool onPage(int index) const {
        auto* pages = appMain_->dashboardController();
        return pages->currentIndex() == index && !pages->isFading();
    }
    void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

    dashboard::AppMainViewController* appMain_ = nullptr;
};

// Every page of the container is a registered scene: none is left to a stand-in page.
TEST_P(MainWindowReach, EveryPageIsARegisteredScene) {
    auto* pages = appMain_->dashboardController();
    for (std::size_t index = 0; index < dashboard::DashboardViewController::kPageCount; ++index) {
        const char* scene = dashboard::DashboardViewController::pageScene(index);
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(kit::SceneRegistry::shared().contains(
            dashboard::AppMainViewController::kStoryboard, scene))
            << scene;
        QWidget* page = pages->page(static_cast<int>(index));
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->metaObject(), nullptr);
        EXPECT_TRUE(page->findChildren<QWidget*>().size() > 0) << scene << " is an empty page";
    }
}

// The menu entry (tag 8) shows the page list and draws no entry selected; a choice there
// selects its side entry and opens its page.
TEST_P(MainWindowReach, MenuEntryListsThePagesAndAChoiceOpensOne) {
    auto* tabs = appMain_->tabsController();
    auto* menu = find<QAbstractButton>(QStringLiteral("tab8"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(8); }));
    EXPECT_EQ(tabs->selectedTag(), -1);
    auto* list = findScreen<dashboard::TabListViewController>(window());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("tabListTitle"))->text(), text("tabs.menu"));
    auto* devices = list->findChild<QAbstractButton*>(QStringLiteral("tabList6"));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(devices->text(), text("tabs.devices"));
    grab("menu");

    QTest::mouseClick(devices, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(6); }));
    EXPECT_EQ(tabs->selectedTag(), 6);

    // The about page has no side entry: the list opens it directly.
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(8); }));
    QTest::mouseClick(list->findChild<QAbstractButton*>(QStringLiteral("tabList9")),
                      Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(9); }));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("mainView"))->isVisible());
}

// "OnCountryListFromDashboard" selects the locations entry and opens its page.
TEST_P(MainWindowReach, CountryListFromDashboardOpensTheLocations) {
    // The user is home first: the launch may still be turning to another page.
    ASSERT_TRUE(pumpUntil([&] {
        if (!onPage(0) && !appMain_->dashboardController()->isFading())
            find<QAbstractButton>(QStringLiteral("tab0"))->click();
        return onPage(0);
    }));
    post(dashboard::kOnCountryListFromDashboard);
    ASSERT_TRUE(pumpUntil([&] { return onPage(1); }));
    EXPECT_EQ(appMain_->tabsController()->selectedTag(), 1);
}

// The add-on entry shows only with the password-manager add-on; it asks in a popup over the
// window, which an outside click leaves open, Cancel closes and Open answers with the web app.
TEST_P(MainWindowReach, AddonEntryAsksInAPopupBeforeItOpensThePasswordManager) {
    auto* addon = find<QAbstractButton>(QStringLiteral("tabAddon"));
    ASSERT_NE(addon, nullptr);
    EXPECT_FALSE(addon->isVisible()) << "hidden without the add-on";
    // The process keeps one standard defaults: the flag goes again with this test.
    struct Restore {
        std::shared_ptr<platform::UserDefaults> defaults;
        ~Restore() { (void)defaults->removeObject("UserPreferences.passwordManager"); }
    } restore{graph_->defaults()};
    ASSERT_TRUE(graph_->defaults()->set("UserPreferences.passwordManager", true).ok());
    post(core::User::kPasswordManagerUpdate);
    ASSERT_TRUE(pumpUntil([&] { return addon->isVisible(); }));
    EXPECT_EQ(addon->toolTip(), text("tabs.addon"));

    auto popupShown = [&] {
        auto* popup = find<QWidget>(QStringLiteral("popupView"));
        return popup != nullptr && popup->isVisible();
    };
    const int page = appMain_->dashboardController()->currentIndex();
    QTest::mouseClick(addon, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil(popupShown));
    EXPECT_EQ(find<QLabel>(QStringLiteral("popupTitle"))->text(), text("tabs.addon.popup.title"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("popupConfirm"))->text(),
              text("tabs.addon.popup.confirm"));
    grab("addon-popup");

    // A click beside the popup leaves it open and reaches nothing behind it.
    auto* background = find<QWidget>(QStringLiteral("popupBackground"));
    ASSERT_NE(background, nullptr);
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(5, background->height() - 5));
    QTest::qWait(dashboard::DashboardViewController::kFadeMs + 150);
    EXPECT_TRUE(popupShown());
    EXPECT_TRUE(onPage(page));

    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("popupCancel")), Qt::LeftButton);
    ASSERT_TRUE(
        pumpUntil([&] { return find<QWidget>(QStringLiteral("popupBackground")) == nullptr; }));
    EXPECT_TRUE(readLines(opened()).empty());

    QTest::mouseClick(addon, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil(popupShown));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("popupConfirm")), Qt::LeftButton);
    const std::string webApp = graph_->webLinks()->urlString(core::WebLink::PasswordManagerWebApp);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto lines = readLines(opened());
            return !lines.empty() && lines.front() == webApp;
        },
        20s));
    ASSERT_TRUE(
        pumpUntil([&] { return find<QWidget>(QStringLiteral("popupBackground")) == nullptr; }));
    EXPECT_EQ(readLines(opened()).size(), 1u);
}

// The panels under the connect button come and go through the bottom animator: a tile leaves
// as a shrinking snapshot, the next zooms in from its own and takes clicks only once whole.
TEST_P(MainWindowReach, BottomPanelsZoomInAndOutWithTheConnection) {
    auto* bottom = find<dashboard::ConnectionBottomController>(QStringLiteral("connectionBottom"));
    ASSERT_NE(bottom, nullptr);
    auto zooming = [bottom] {
        for (auto* child : bottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<kit::SnapshotOverlay*>(child) != nullptr) return true;
        return false;
    };
    auto status = [this] { return graph_->sdk()->sharedManager()->status(); };
    ASSERT_TRUE(pumpUntil([&] { return !bottom->currentScene().isEmpty() && !zooming(); }));
    const QString tile = bottom->currentScene();

    card_->click();  // Connect
    ASSERT_TRUE(pumpUntil(zooming)) << "the tile leaves as a snapshot";
    EXPECT_EQ(bottom->currentScene(), tile) << "shown until it has gone";
    grab("bottom-leaving");
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    ASSERT_TRUE(pumpUntil([&] { return bottom->currentScene().isEmpty() && !zooming(); }));
    EXPECT_EQ(bottom->height(), 0) << "connected: the room goes to the favourites";

    card_->click();  // Disconnect
    ASSERT_TRUE(pumpUntil([&] { return bottom->currentScene() == QStringLiteral("segueRecent"); }));
    auto* recent = find<QPushButton>(QStringLiteral("recentButton"));
    ASSERT_NE(recent, nullptr);
    if (zooming()) {
        EXPECT_FALSE(recent->isVisible()) << "no clicks before the zoom ends";
        grab("bottom-zoom");
    }
    ASSERT_TRUE(pumpUntil([&] { return recent->isVisible() && !zooming(); }));
    EXPECT_GT(bottom->height(), 0);
    EXPECT_FALSE(recent->text().isEmpty());
    grab("bottom-recent");
}

// The connection details slide up into the info card while fading in, through the
// connection-detail animator, and leave the same way.
TEST_P(MainWindowReach, ConnectionDetailsSlideUpAndLeaveTheSameWay) {
    auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
    ASSERT_NE(screen, nullptr);
    QWidget* area = screen->detailsArea();
    auto sliding = [area] {
        for (auto* child : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<kit::SnapshotOverlay*>(child) != nullptr) return true;
        return false;
    };
    auto* arrow = find<QAbstractButton>(QStringLiteral("btn_show_connection_details"));
    ASSERT_TRUE(pumpUntil([&] { return arrow->isVisible(); }));
    QTest::mouseClick(arrow, Qt::LeftButton);
    ASSERT_NE(screen->details(), nullptr);
    QPointer<QWidget> panel = screen->details();
    EXPECT_TRUE(sliding()) << "a snapshot slides in the panel's place";
    EXPECT_TRUE(panel->isHidden());
    grab("details-sliding");
    ASSERT_TRUE(pumpUntil([&] { return panel && panel->isVisible() && !sliding(); }, 10s))
        << "panel " << (panel ? "alive" : "gone") << " visible " << (panel && panel->isVisible())
        << " sliding " << sliding() << " details " << (screen->details() != nullptr) << " parent "
        << (panel && panel->parentWidget() == area);
    EXPECT_EQ(panel->geometry().top(), 0);
    EXPECT_EQ(panel->height(), area->height());
    grab("details-open");

    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_EQ(screen->details(), nullptr);
    EXPECT_TRUE(sliding()) << "it leaves as a snapshot";
    ASSERT_TRUE(pumpUntil([&] { return panel.isNull() && area->height() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowReach, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
