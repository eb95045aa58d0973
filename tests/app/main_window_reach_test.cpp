// The main window's side bar as a signed-in user meets it in the running app's wiring: the menu
// entry and its page list, the password-manager entry and its popup, and every page of the
// container built from a registered scene.
#include "../ui/dashboard/slide_test_support.h"
#include "core/user.h"
#include "core/web_link.h"
#include "provider_desktop_fixture.h"
#include "sdk/connection_manager.h"
#include "sdk/vpn_sdk.h"
#include "shown_menu.h"
#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/dashboard_home_views.h"
#include "ui/dashboard/main_window.h"
#include "ui/dashboard/status_menu.h"
#include "ui/dashboard/tab_list_view_controller.h"
#include "ui/kit/panel_slot.h"
#include "ui/kit/presentation_animators.h"
#include "ui/kit/scene_registry.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/filter_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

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
    auto* menu = find<QAbstractButton>("tab8");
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
    EXPECT_TRUE(find<QWidget>("mainView")->isVisible());
}

// The tray's About opens the about page, which has no side entry: the entry of the page it
// replaced is no longer drawn as selected.
TEST_P(MainWindowReach, TheTraysAboutLeavesNoSideEntrySelected) {
    auto* tabs = appMain_->tabsController();
    QTest::mouseClick(find<QAbstractButton>("tab1"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(1); }));
    ASSERT_EQ(tabs->selectedTag(), 1);
    ASSERT_NE(appMain_->statusMenu(), nullptr);
    appMain_->statusMenu()->statusMenuClicked(QSystemTrayIcon::Trigger);
    QMenu* tray = shown_menu::shownMenu(QStringLiteral("statusMenu"));
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(
        shown_menu::chooseMenuItem(*tray, text("status.menu.about"), shown_menu::Press::Mouse));
    ASSERT_TRUE(pumpUntil([&] { return onPage(9); }));
    EXPECT_TRUE(find<QWidget>("mainView")->isVisible());
    EXPECT_EQ(tabs->selectedTag(), -1);
    grab("tray-about");
}

// "OnCountryListFromDashboard" selects the locations entry and opens its page.
TEST_P(MainWindowReach, CountryListFromDashboardOpensTheLocations) {
    // The user is home first: the launch may still be turning to another page.
    ASSERT_TRUE(pumpUntil([&] {
        if (!onPage(0) && !appMain_->dashboardController()->isFading())
            find<QAbstractButton>("tab0")->click();
        return onPage(0);
    }));
    post(dashboard::kOnCountryListFromDashboard);
    ASSERT_TRUE(pumpUntil([&] { return onPage(1); }));
    EXPECT_EQ(appMain_->tabsController()->selectedTag(), 1);
}

// The add-on entry shows only with the password-manager add-on; it asks in a popup over the
// window, which an outside click leaves open, Cancel closes and Open answers with the web app.
TEST_P(MainWindowReach, AddonEntryAsksInAPopupBeforeItOpensThePasswordManager) {
    auto* addon = find<QAbstractButton>("tabAddon");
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
        auto* popup = find<QWidget>("popupView");
        return popup != nullptr && popup->isVisible();
    };
    const int page = appMain_->dashboardController()->currentIndex();
    QTest::mouseClick(addon, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil(popupShown));
    EXPECT_EQ(find<QLabel>("popupTitle")->text(), text("tabs.addon.popup.title"));
    EXPECT_EQ(find<QAbstractButton>("popupConfirm")->text(), text("tabs.addon.popup.confirm"));
    grab("addon-popup");

    // A click beside the popup leaves it open and reaches nothing behind it.
    auto* background = find<QWidget>("popupBackground");
    ASSERT_NE(background, nullptr);
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(5, background->height() - 5));
    QTest::qWait(dashboard::DashboardViewController::kFadeMs + 150);
    EXPECT_TRUE(popupShown());
    // A loaded machine may still be ending a fade begun before the click: once it has, the
    // page is the one the click was made on.
    EXPECT_TRUE(pumpUntil([&] { return !appMain_->dashboardController()->isFading(); }));
    EXPECT_TRUE(onPage(page));

    QTest::mouseClick(find<QAbstractButton>("popupCancel"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return find<QWidget>("popupBackground") == nullptr; }));
    EXPECT_TRUE(readLines(opened()).empty());

    QTest::mouseClick(addon, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil(popupShown));
    QTest::mouseClick(find<QAbstractButton>("popupConfirm"), Qt::LeftButton);
    const std::string webApp = graph_->webLinks()->urlString(core::WebLink::PasswordManagerWebApp);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto lines = readLines(opened());
            return !lines.empty() && lines.front() == webApp;
        },
        20s));
    ASSERT_TRUE(pumpUntil([&] { return find<QWidget>("popupBackground") == nullptr; }));
    EXPECT_EQ(readLines(opened()).size(), 1u);
}

// The P2P filter popup over the locations takes the keyboard from the window it covers. A real
// click on that window, outside the popup, cancels it (its ticked box applies nothing); then the
// side menu opens with its button and Escape closes it again.
TEST_P(MainWindowReach, AClickOutsideTheFilterPopupCancelsItAndTheSideMenuWorksAgain) {
    // The window in front, with the keyboard, as a user has it.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::mouseClick(find<QAbstractButton>("tab1"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return onPage(1); }));
    locations::CountryListScreen* list = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        list = findScreen<locations::CountryListScreen>(window());
        return list != nullptr && list->isVisible();
    }));
    ASSERT_FALSE(list->state().p2pFilterOn());
    QTest::mouseClick(list->p2pButton(), Qt::LeftButton);
    QPointer<locations::FilterViewController> popup;
    ASSERT_TRUE(pumpUntil([&] {
        popup = list->filterSheet();
        return popup && popup->isVisible();
    }));
    popup->p2pBox()->click();
    ASSERT_TRUE(popup->isFilterOn());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(popup->grab().save(QStringLiteral(QOX_GRABS_DIR "/main-window-filter-popup-%1.png")
                                       .arg(QLatin1String(GetParam()))));

    QWindow* shown = window().windowHandle();
    ASSERT_NE(shown, nullptr);
    auto* toggle = find<QAbstractButton>("menuButton");
    ASSERT_NE(toggle, nullptr);
    const QPoint onToggle = toggle->mapTo(&window(), toggle->rect().center());
    ASSERT_FALSE(popup->geometry().contains(toggle->mapToGlobal(toggle->rect().center())));
    QTest::mouseClick(shown, Qt::LeftButton, {}, onToggle);
    ASSERT_TRUE(pumpUntil([&] { return popup.isNull() || !popup->isVisible(); }));
    EXPECT_FALSE(list->state().p2pFilterOn());

    ASSERT_EQ(appMain_->menuWidth(), 0);
    QTest::mouseClick(shown, Qt::LeftButton, {}, onToggle);
    ASSERT_TRUE(pumpUntil([&] { return appMain_->menuWidth() == 140; }));
    ASSERT_EQ(QGuiApplication::focusWindow(), shown) << "the keyboard stayed behind";
    QTest::keyClick(shown, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return appMain_->menuWidth() == 0; }));

    // Escape, where the keyboard is, cancels the popup too.
    QTest::mouseClick(list->p2pButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
        popup = list->filterSheet();
        return popup && popup->isVisible();
    }));
    popup->p2pBox()->click();
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return popup.isNull() || !popup->isVisible(); }));
    EXPECT_FALSE(list->state().p2pFilterOn());
    EXPECT_EQ(QGuiApplication::focusWindow(), shown);
}

// The panels under the connect button come and go through the bottom animator: a tile leaves
// as a shrinking snapshot, the next zooms in from its own and takes clicks only once whole.
TEST_P(MainWindowReach, BottomPanelsZoomInAndOutWithTheConnection) {
    auto* bottom = find<dashboard::ConnectionBottomController>("connectionBottom");
    ASSERT_NE(bottom, nullptr);
    auto zooming = [bottom] { return dashboard::test::snapshotIn(bottom) != nullptr; };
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
    auto* recent = find<QPushButton>("recentButton");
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
    auto sliding = [area] { return dashboard::test::snapshotIn(area) != nullptr; };
    auto* arrow = find<QAbstractButton>("btn_show_connection_details");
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

// The dashboard as the window shows it, from the window's minimum size to a large screen.
class DashboardLayout : public MainWindowReach {
  protected:
    QRect box(const QWidget* widget) const {
        return QRect(widget->mapTo(&window(), QPoint()), widget->size());
    }
    QWidget* shown(const char* name) const {
        auto* widget = find<QWidget>(name);
        return widget && widget->isVisible() ? widget : nullptr;
    }
    // Resized, with every slide, zoom and spring over and the last layout pass run.
    void settleAt(QSize size) {
        window().resize(size);
        ASSERT_TRUE(pumpUntil([&] {
            for (auto* child : window().findChildren<QWidget*>()) {
                if (dynamic_cast<kit::SnapshotOverlay*>(child) != nullptr) return false;
                auto* slot = dynamic_cast<kit::PanelSlot*>(child);
                if (slot != nullptr && slot->running() != nullptr) return false;
            }
            return true;
        }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_EQ(window().size(), size);
    }
    std::string at() const {
        return std::to_string(window().width()) + "x" + std::to_string(window().height());
    }
    void grabAt(const char* state) { grab((std::string(state) + "-" + at()).c_str()); }
    // The connect screen's rows one under another, none over another.
    void expectRowsApart() {
        std::vector<QWidget*> rows;
        for (const char* name :
             {"upperImgView", "lblMainTitle", "locationCard", "recentlyConnectedView",
              "connectedView", "disconnectedView", "infoCardView"}) {
            auto* row = shown(name);
            if (row && row->height() > 0) rows.push_back(row);
        }
        auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(box(screen).contains(box(rows[i])))
                << rows[i]->objectName().toStdString() << " cut at " << at();
            EXPECT_GE(rows[i]->height(), rows[i]->minimumSizeHint().height())
                << rows[i]->objectName().toStdString() << " squeezed at " << at();
            for (std::size_t j = i + 1; j < rows.size(); ++j)
                EXPECT_LT(box(rows[i]).bottom() + 4, box(rows[j]).top())
                    << rows[i]->objectName().toStdString() << " touches "
                    << rows[j]->objectName().toStdString() << " at " << at();
        }
    }
    // The details card follows the rows above it at any size: no empty band between them.
    void expectNoBandAboveTheCard() {
        auto* card = shown("infoCardView");
        ASSERT_NE(card, nullptr);
        int lowest = 0;
        for (const char* name : {"upperImgView", "lblMainTitle", "locationCard",
                                 "recentlyConnectedView", "connectedView", "disconnectedView"}) {
            auto* row = shown(name);
            if (row && row->height() > 0) lowest = std::max(lowest, box(row).bottom());
        }
        EXPECT_LE(box(card).top() - lowest, 13) << "an empty band over the card at " << at();
    }
    // The side column's parts one under another; the favourites show their header and a row,
    // and their preferences entry stands whole below them.
    void expectSideColumnApart() {
        std::vector<QWidget*> parts;
        for (const char* name : {"dashboardWaves", "connectionLocation", "leftPanelList",
                                 "leftPanelPreferences", "connectionBottom"}) {
            auto* part = shown(name);
            if (part && part->height() > 0) parts.push_back(part);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_GE(parts[i]->height(), parts[i]->minimumSizeHint().height())
                << parts[i]->objectName().toStdString() << " squeezed at " << at();
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_LE(box(parts[i]).bottom(), box(parts[j]).top())
                    << parts[i]->objectName().toStdString() << " over "
                    << parts[j]->objectName().toStdString() << " at " << at();
        }
        auto* list = find<QWidget>("leftPanelList");
        ASSERT_NE(list, nullptr);
        // The favourites' title over the list, and a row in it.
        auto* heading = find<QWidget>("leftPanelHeading");
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->isVisible()) << at();
        EXPECT_LE(box(heading).bottom(), box(list).top()) << at();
        EXPECT_GE(list->height(), 44) << "favourites title and a row at " << at();
        auto* preferences = find<QAbstractButton>("leftPanelPreferences");
        ASSERT_NE(preferences, nullptr);
        EXPECT_GE(preferences->height(), preferences->sizeHint().height()) << at();
        EXPECT_LE(preferences->fontMetrics().horizontalAdvance(preferences->text()),
                  preferences->width())
            << at();
    }
    // A text shown whole wherever its label has the room for it.
    void expectWhole(const char* name) {
        auto* label = find<QLabel>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << name << " elided at " << at() << ": " << label->text().toStdString();
    }
};

// The open connection details keep every row and button whole at the window's minimum size,
// whether they open there or the window shrinks under them; the shield takes the room that
// is left, full size where it fits, smaller where it does not, and leaves no empty band.
TEST_P(DashboardLayout, OpenDetailsFitTheWindowFromItsMinimumSizeUp) {
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
    ASSERT_NE(screen, nullptr);
    auto* arrow = find<QAbstractButton>("btn_show_connection_details");
    ASSERT_TRUE(pumpUntil([&] { return arrow->isVisible(); }));
    auto check = [&] {
        auto* details = screen->details();
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(details->isVisible());
        EXPECT_EQ(details->height(), std::min(details->sizeHint().height(), 270)) << at();
        for (auto* child : details->findChildren<QWidget*>()) {
            if (!child->isVisible()) continue;
            EXPECT_TRUE(
                details->rect().contains(QRect(child->mapTo(details, QPoint()), child->size())))
                << child->objectName().toStdString() << " cut at " << at();
        }
        for (auto* button : details->findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->objectName().toStdString() << " squeezed at " << at() << " ("
                << button->text().toStdString() << ", panel " << details->width() << " of "
                << details->minimumSizeHint().width() << ")";
        }
        EXPECT_TRUE(box(find<QWidget>("infoCardView")).contains(box(details)));
        expectRowsApart();
        auto* shield = find<QWidget>("upperImgView");
        auto* above = find<QWidget>("recentlyConnectedView");
        auto* card = find<QWidget>("infoCardView");
        if (!shield->isVisible() || shield->height() < 96) {
            EXPECT_LE(box(card).top() - box(above).bottom(), 13)
                << "a smaller shield leaves no empty band at " << at();
        }
        grabAt("details-open");
    };
    settleAt({1280, 800});
    QTest::mouseClick(arrow, Qt::LeftButton);
    settleAt({1280, 800});
    check();
    EXPECT_EQ(find<QWidget>("upperImgView")->height(), 96);
    for (QSize size : {QSize(760, 500), QSize(670, 417)}) {
        settleAt(size);
        check();
    }
    // Closed and opened again at the minimum size.
    QTest::mouseClick(arrow, Qt::LeftButton);
    ASSERT_TRUE(
        pumpUntil([&] { return !screen->details() && screen->detailsArea()->height() == 0; }));
    QTest::mouseClick(arrow, Qt::LeftButton);
    settleAt({670, 417});
    check();
}

// From the minimum size up, disconnected and connected with the feedback prompt open: the
// location's name is whole, the shield clear of the title, the traffic figures whole, and the
// prompt and its button clear of the connection details, the banner and the figures.
TEST_P(DashboardLayout, TheDashboardLaysOutWholeFromItsMinimumSizeUp) {
    graph_->makePreferences()->setDesiredOutcomeAchieved(false);
    const std::vector<QSize> sizes{{670, 417}, {760, 500}, {1280, 800}};
    for (QSize size : sizes) {
        settleAt(size);
        expectRowsApart();
        expectSideColumnApart();
        expectNoBandAboveTheCard();
        expectWhole("recommendedName");
        grabAt("disconnected");
    }
    card_->click();
    ASSERT_TRUE(pumpUntil([&] { return status() == sdk::vpn_status::kConnected; }));
    QWidget* prompt = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (prompt = shown("DashboardFeedbackController")); }));
    auto* arrow = find<QAbstractButton>("btn_show_connection_details");
    auto* screen = findScreen<dashboard::ConnectionComponentsController>(window());
    auto clearOfPrompt = [&](const char* name) {
        if (auto* other = shown(name)) {
            EXPECT_FALSE(box(prompt).intersects(box(other)))
                << name << " under the prompt at " << at();
        }
    };
    for (QSize size : sizes) {
        settleAt(size);
        ASSERT_TRUE(prompt->isVisible());
        expectRowsApart();
        expectSideColumnApart();
        expectNoBandAboveTheCard();
        expectWhole("recommendedName");
        auto* traffic = find<QWidget>("connectedView");
        for (const char* name : {"lbldataIn", "lbldataOut"}) {
            auto* figure = find<QLabel>(name);
            ASSERT_TRUE(figure->isVisible()) << name;
            EXPECT_TRUE(box(traffic).contains(box(figure))) << name << " cut at " << at();
            expectWhole(name);
            clearOfPrompt(name);
        }
        auto* star = shown("FeedbackContainerController");
        ASSERT_NE(star, nullptr);
        EXPECT_TRUE(window().rect().contains(box(prompt))) << at();
        for (const char* name : {"infoCardView", "ReferAFriendMessageController", "connectedView"})
            clearOfPrompt(name);
        // The prompt opens over the favourites, its button beside them.
        for (const char* name : {"infoCardView", "ReferAFriendMessageController", "leftPanelList",
                                 "leftPanelPreferences", "connectedView"}) {
            if (auto* other = shown(name)) {
                EXPECT_FALSE(box(star).intersects(box(other)))
                    << name << " under the star at " << at();
            }
        }
        grabAt("connected-prompt");
        QTest::mouseClick(arrow, Qt::LeftButton);
        settleAt(size);
        ASSERT_NE(screen->details(), nullptr);
        clearOfPrompt("infoCardView");
        clearOfPrompt("ConnectionDetailController");
        grabAt("details-prompt");
        QTest::mouseClick(arrow, Qt::LeftButton);
        ASSERT_TRUE(
            pumpUntil([&] { return !screen->details() && screen->detailsArea()->height() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DashboardLayout, ::testing::Values("en", "pl"));

}  // namespace
}  // namespace qox::app
