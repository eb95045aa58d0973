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
#include "ui/dashboard/main_window.h"
#include "ui/kit/row_list_view.h"
#include "ui/kit/scene_registry.h"
#include "ui/kit/text_fields.h"
#include "ui/launch/initial_view_controller.h"
#include "ui/launch/splash_view_controller.h"
#include "ui/locations/country_list_screen.h"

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

    std::unique_ptr<provider::ProviderServer> server_;
    std::shared_ptr<provider::InventoryService> inventory_;
};

TEST_F(LocationsWiringTest, SearchingAndPickingACountryDialsItAtTheStandIn) {
    auto graph = build(server_->deploymentConfig()).value();
    auto user = graph->makeUser();
    user->setVpnUsername(std::string("alice"));
    ASSERT_TRUE(user->setVpnPassword("alice-pass").ok());
    user->setStatus(core::User::Status::Active);
    user->setLoggedIn(true);
    // Like main(), the running app outlives the test: the SDK's threads may still answer.
    auto* wiring = new AppWiring(graph, {[] { return true; }, [] {}});
    wiring->start();
    auto& window = wiring->window();
    launch::InitialViewController* initial = nullptr;
    ASSERT_TRUE(pump([&] {
        for (auto* child : window.findChildren<QWidget*>()) {
            if ((initial = dynamic_cast<launch::InitialViewController*>(child))) return true;
        }
        return false;
    }));
    // Signed in on an earlier run (the SDK holds the credential); the launch's account check
    // needs the account API this test has not got, so the sign-in is replayed.
    user->setLoggedIn(false);
    platform::NotificationCenter::defaultCenter().post("ShowDashboard", std::any(true));
    user->setLoggedIn(true);
    ASSERT_TRUE(pump([&] { return initial->selectedTab() == 1; }));
    auto* appMain = dynamic_cast<dashboard::AppMainViewController*>(
        initial->findChild<QWidget*>(QStringLiteral("appMain")));
    ASSERT_NE(appMain, nullptr);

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

}  // namespace
}  // namespace qox::app
