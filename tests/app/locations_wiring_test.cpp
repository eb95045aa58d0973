// The Locations tab in the running app's wiring: signed in against the stand-in provider's
// inventory, the user opens the page, searches and picks a country, and the SDK stand-in opens
// a session for the dial.
#include "app/app_wiring.h"
#include "app/dashboard_wiring.h"
#include "app_graph_fixture.h"
#include "catalogue/connection_request.h"
#include "event_pump.h"
#include "provider/inventory_generator.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "ui/dashboard/main_window.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/text_fields.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"
#include "ui/locations/city_list_screen.h"
#include "ui/locations/country_list_screen.h"
#include "ui/locations/explore_tabs.h"
#include "ui/locations/left_panel_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

namespace qox::app {
namespace {

bool pump(const std::function<bool()>& done, int ms = 15000) {
    return testing::pumpUntil(done, std::chrono::milliseconds(ms));
}

class LocationsWiringTest : public AppGraphFixture {
  protected:
    void SetUp() override {
        AppGraphFixture::SetUp();
        provider::ProviderOptions options;
        options.stateDir = (dir_ / "provider").string();
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        server_ = std::make_unique<provider::ProviderServer>(options);
        inventory_ = std::make_shared<provider::InventoryService>(
            provider::generateInventory(provider::InventoryShape::realistic()));
        provider::registerInventoryRoutes(*server_, inventory_);
        ASSERT_TRUE(server_->start().ok());
    }
    void TearDown() override {
        server_->stop();
        AppGraphFixture::TearDown();
    }

    // Signs the stand-in's user in through the running app's wiring, as main() builds it.
    dashboard::AppMainViewController* signIn() {
        auto graph = build(server_->deploymentConfig()).value();
        auto user = graph->makeUser();
        user->setVpnUsername(std::string("alice"));
        EXPECT_TRUE(user->setVpnPassword("alice-pass").ok());
        user->setStatus(core::User::Status::Active);
        // Signed in on an earlier run: the token set is kept beside the record.
        api::AuthObject tokens;
        tokens.accessToken = "access";
        tokens.refreshToken = "refresh";
        graph->tokens()->saveTokens(tokens, false);
        user->setLoggedIn(true);
        // Like main(), the running app outlives the test: the SDK's threads may still answer.
        auto* wiring = new AppWiring(graph, {[] { return true; }, [] {}});
        wiring->start();
        window_ = &wiring->window();
        launch::InitialViewController* initial = nullptr;
        EXPECT_TRUE(pump([&] {
            for (auto* child : window_->findChildren<QWidget*>()) {
                if ((initial = dynamic_cast<launch::InitialViewController*>(child))) return true;
            }
            return false;
        }));
        if (!initial) return nullptr;
        // Signed in on an earlier run (the SDK holds the credential); the launch's account
        // check needs the account API this test has not got, so the sign-in is replayed.
        user->setLoggedIn(false);
        // Signing out drops the signed-in tab; the sign-in builds a fresh one.
        EXPECT_TRUE(pump([&] { return initial->selectedTab() == 0; }));
        platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
        user->setLoggedIn(true);
        // The fresh signed-in tab, once the one dropped at the sign-out is gone.
        QWidget* shown = nullptr;
        EXPECT_TRUE(pump([&] {
            const auto pages = initial->findChildren<QWidget*>(QStringLiteral("appMain"));
            shown = pages.size() == 1 ? pages.front() : nullptr;
            return initial->selectedTab() == 1 && shown && shown->isVisible();
        }));
        return dynamic_cast<dashboard::AppMainViewController*>(shown);
    }

    std::unique_ptr<provider::ProviderServer> server_;
    std::shared_ptr<provider::InventoryService> inventory_;
    QWidget* window_ = nullptr;
};

TEST_F(LocationsWiringTest, SearchingAndPickingACountryDialsItAtTheStandIn) {
    auto* appMain = signIn();
    ASSERT_NE(appMain, nullptr);
    auto& window = *window_;
    appMain->dashboardController()->open(kit::AppMainViewController::Tab::Locations);
    locations::CountryListScreen* screen = nullptr;
    ASSERT_TRUE(pump([&] {
        // The screen has no meta-object of its own: it is found by name.
        screen = dynamic_cast<locations::CountryListScreen*>(
            window.findChild<QWidget*>(QStringLiteral("CountriesViewController")));
        return screen && screen->isVisible() && screen->list()->rows()->rows().size() > 3;
    }));
    const auto first = screen->list()->rows()->rows().front();

    std::vector<catalogue::Server> requested;
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, nullptr,
        platform::NotificationCenter::Delivery::PostingThread,
        [&](const platform::Notification& note) {
            if (const auto* server = std::any_cast<catalogue::Server>(&note.object)) {
                requested.push_back(*server);
            }
        });
    QTest::keyClicks(screen->searchField(), QString::fromStdString(first.title));
    ASSERT_TRUE(pump([&] { return !screen->list()->rows()->rows().empty(); }));
    EXPECT_EQ(screen->list()->rows()->rows().front().id, first.id);
    EXPECT_TRUE(window.grab().save(QStringLiteral(QOX_APP_GRABS_DIR "/locations_search.png")));
    auto* list = screen->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());

    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].id, first.id);
    EXPECT_TRUE(pump([&] { return !inventory_->sessions().empty(); }))
        << "the SDK stand-in was never asked for a session";
}

TEST_F(LocationsWiringTest, CitiesOfACountryConnectAndAStarredCityJoinsTheLeftPanel) {
    auto* appMain = signIn();
    ASSERT_NE(appMain, nullptr);
    auto& window = *window_;
    // The favourites panel stands beside the connect button: empty, its header and message only.
    auto* panel = dynamic_cast<locations::LeftPanelViewController*>(
        window.findChild<QWidget*>(QStringLiteral("LeftPanelViewController")));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        pump([&] { return panel->isVisible() && panel->list()->rows()->rows().size() == 2; }));

    appMain->dashboardController()->open(kit::AppMainViewController::Tab::Locations);
    locations::ExploreTabViewController* explore = nullptr;
    int country = -1;
    ASSERT_TRUE(pump([&] {
        explore = dynamic_cast<locations::ExploreTabViewController*>(
            window.findChild<QWidget*>(QStringLiteral("ExploreTabViewController")));
        if (!explore || !explore->isVisible()) return false;
        const auto& rows = explore->countries()->list()->rows()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].hasArrow) {
                country = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }));
    auto* countries = explore->countries()->list();
    QTest::mouseClick(
        countries->viewport(), Qt::LeftButton, {},
        kit::RowDelegate::arrowRect(countries->visualRect(countries->model()->index(country, 0)))
            .center());
    auto* cities = explore->cities();
    ASSERT_TRUE(pump([&] {
        return explore->currentIndex() == locations::ExploreTabViewController::Cities &&
               !cities->list()->rows()->rows().empty();
    }));
    EXPECT_TRUE(window.grab().save(QStringLiteral(QOX_APP_GRABS_DIR "/locations_cities.png")));

    std::vector<catalogue::Server> requested;
    auto observer = platform::NotificationCenter::defaultCenter().addScopedObserver(
        catalogue::ConnectionRequest::kConnectionRequestedNotification, nullptr,
        platform::NotificationCenter::Delivery::PostingThread,
        [&](const platform::Notification& note) {
            if (const auto* server = std::any_cast<catalogue::Server>(&note.object)) {
                requested.push_back(*server);
            }
        });
    auto* list = cities->list();
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const auto city = list->rows()->rows().front();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].id, city.id);
    EXPECT_EQ(requested[0].type, catalogue::ServerType::City);
    EXPECT_TRUE(pump([&] { return !inventory_->sessions().empty(); }))
        << "the SDK stand-in was never asked for a session";

    // Its star puts the city in the panel, whose row asks for it again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      kit::RowDelegate::starRect(first).center());
    auto* favourites = panel->list();
    appMain->dashboardController()->open(kit::AppMainViewController::Tab::Dashboard);
    ASSERT_TRUE(pump([&] {
        return panel->isVisible() && favourites->rows()->rows().size() == 2 &&
               favourites->rows()->rows()[1].id == city.id;
    }));
    EXPECT_TRUE(window.grab().save(QStringLiteral(QOX_APP_GRABS_DIR "/locations_left_panel.png")));
    QTest::mouseClick(favourites->viewport(), Qt::LeftButton, {},
                      favourites->visualRect(favourites->model()->index(1, 0)).center());
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[1].id, city.id);
}

}  // namespace
}  // namespace qox::app
