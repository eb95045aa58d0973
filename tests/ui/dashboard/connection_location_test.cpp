/*
 * Takes ConnectionLocationModel through one sequence: the SDK status decides which stored server
 * is shown, the favourite toggle acts on that server, and the clock text comes from a lambda whose
 * value the test rewrites. Later steps rely on what earlier ones stored.
 */
#include "dashboard_test_support.h"

#include "core/last_connection.h"
#include "ui/dashboard/connection_location_model.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

struct ConnectionLocationTest : testing::Test, test::DashboardFixture {};

TEST_F(ConnectionLocationTest, ShownLocationFavouriteAndClockByStatus) {
    std::optional<std::chrono::seconds> connectedFor;
    ConnectionLocationModel model(services, [&] { return connectedFor; });
    EXPECT_FALSE(model.displayLocation());
    EXPECT_EQ(model.favoriteImageName(), "LocationsFavoriteUnfilledHovered");

    appPreferences->setRecommendedServer(std::optional(server(catalogue::ServerType::Country)));
    catalogue::LastConnection last;
    last.server = server(catalogue::ServerType::City, "WAW", "Warsaw");
    appPreferences->setLastConnection(std::optional(last));
    struct Case {
        int status;
        std::string shown;
    };
    for (const auto& c :
         std::vector<Case>{{0, "Germany"}, {2, "Warsaw"}, {3, "Warsaw"}, {5, "Germany"}}) {
        vpn->currentStatus = c.status;
        ASSERT_TRUE(model.displayLocation());
        EXPECT_EQ(model.displayLocation()->name, c.shown);
    }

    vpn->currentStatus = 3;
    model.toggleFavorite();
    EXPECT_EQ(model.favoriteImageName(), "LocationsFavoriteFilled");
    ASSERT_FALSE(tracker->events.empty());

    EXPECT_EQ(model.connectedTimeText(), "0:00:00");
    // 3725 s = 1 x 3600 + 2 x 60 + 5, shown as 1:02:05: minutes and seconds take two digits, hours
    // as many as they need.
    connectedFor = std::chrono::seconds(3725);
    EXPECT_EQ(model.connectedTimeText(), "1:02:05");
    // Hours do not roll over into days, so 30 h stays 30:00:00.
    EXPECT_EQ(ConnectionLocationModel::positionalTime(std::chrono::hours(30)), "30:00:00");
}

}  // namespace
}  // namespace qox::dashboard
