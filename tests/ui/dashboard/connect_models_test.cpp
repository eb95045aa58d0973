/*
 * Checks the dashboard's ways to start a connection: the connect button, the recent list, the tray
 * toggle and the first panel. Each announces a request through the notification store and hands
 * the location to the engine, whose refusal code comes back as an alert. Part of that work waits
 * on the main queue, so the tests drain it before they look for expected dials or refusal alerts.
 * The engine, stores and presenter are shared by all models of a test, so their records are
 * cleared wherever a row needs a fresh count.
 */
#include "dashboard_test_support.h"

#include "catalogue/connection_request.h"
#include "ui/dashboard/connect_button_model.h"
#include "ui/dashboard/dashboard_recent_model.h"
#include "ui/dashboard/status_item_model.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using catalogue::ServerType;
using core::ConnectVia;
using core::SelectedInterface;
using core::SelectedInterfaceScreen;
constexpr const char* kRequest = catalogue::ConnectionRequest::kConnectionRequestedNotification;

struct ConnectModelsTest : testing::Test, test::DashboardFixture {};

// Each dashboard entry announces exactly one request and dials by the location's kind with its
// own record; fastest and shortcut locations are only announced.
TEST_F(ConnectModelsTest, EachEntryPostsOnceAndDialsWithItsRecord) {
    struct Entry {
        std::string name;
        std::function<void(const catalogue::Server&)> connect;
        SelectedInterface interface;
        SelectedInterfaceScreen screen;
        // Kept apart because the recent model records a dedicated IP as coming from the Location
        // screen, while the button records Dashboard for every kind.
        SelectedInterfaceScreen dedicatedScreen;
    };
    ConnectButtonModel button(services);
    DashboardRecentModel recent(services);
    const std::vector<Entry> entries = {
        {"button", [&](const auto& s) { button.connect(s); }, SelectedInterface::Recommended,
         SelectedInterfaceScreen::Dashboard, SelectedInterfaceScreen::Dashboard},
        {"recent", [&](const auto& s) { recent.connect(s); }, SelectedInterface::Recent,
         SelectedInterfaceScreen::Dashboard, SelectedInterfaceScreen::Location},
    };
    struct Kind {
        ServerType type;
        std::optional<ConnectVia> dialed;
    };
    // FastestServer does reach the engine, as SmartConnect. Shortcut is the one kind with no dial,
    // so its rows stop after the request count.
    const std::vector<Kind> kinds = {{ServerType::Country, ConnectVia::Country},
                                     {ServerType::City, ConnectVia::City},
                                     {ServerType::DedicatedIp, ConnectVia::DedicatedIp},
                                     {ServerType::FastestServer, ConnectVia::SmartConnect},
                                     {ServerType::Shortcut, std::nullopt}};
    for (const auto& entry : entries) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(entry.name + " " + std::to_string(static_cast<int>(kind.type)));
            engine->dials.clear();
            stores.posts.clear();
            entry.connect(server(kind.type, "PL", "Poland"));
            mainQueue.drain();  // the catalogue reads its inventory there
            ASSERT_EQ(count(kRequest), 1u);
            ASSERT_EQ(engine->dials.size(), kind.dialed ? 1u : 0u);
            if (!kind.dialed) continue;
            const auto& dial = engine->dials.front();
            EXPECT_EQ(dial.via, *kind.dialed);
            // The engine itself is told to refuse when a tunnel is already up; the entries do not
            // settle that on their own.
            EXPECT_TRUE(dial.refuseIfConnected);
            EXPECT_EQ(dial.lastConnection.selectedInterface, entry.interface);
            EXPECT_EQ(dial.lastConnection.selectedInterfaceScreen,
                      kind.type == ServerType::DedicatedIp ? entry.dedicatedScreen : entry.screen);
            EXPECT_EQ(dial.lastConnection.connectionInitiatedBy, core::ConnectionInitiatedBy::User);
        }
    }
    // A dedicated IP without hosts still reaches the engine, with an empty list.
    ASSERT_FALSE(engine->dedicatedHosts.empty());
    // The last dedicated dial was made by the recent entry, and its server was built without an
    // address.
    EXPECT_TRUE(engine->dedicatedHosts.back().empty());
}

// The account refusals become alerts on every entry (the tray's once were dropped); only the
// recent model shows the location refusals. The tray shows its window first.
TEST_F(ConnectModelsTest, RefusalsBecomeTheirAlerts) {
    struct Case {
        long code;
        // The tray is held to this column too, since its quick connect gives the same alerts as
        // the button. For -1001 the button and the tray stay silent while the recent model
        // explains the refusal.
        std::string button;  // the alert's title key from the connect button, "" for none
        std::string recent;
    };
    const std::vector<Case> cases = {
        {998, "alert.title.error", "alert.title.error"},
        {701, "user.expire.popup.title", "user.expire.popup.title"},
        {533, "user.disable.popup.title", "user.disable.popup.title"},
        {999, "alert.password.changed.title", "alert.password.changed.title"},
        {5002, "cannot.connect", "cannot.connect"},  // no VPN credential: sign in again
        {-1001, "", "coc.alert.title"},
        {-1002, "", "coc.same.location.alert.title"},
        {-1000, "", ""},
    };
    int windowShown = 0;
    StatusItemModel tray(services, gate);
    tray.showApplication = [&] { ++windowShown; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        engine->refusal = c.code;
        for (int entry = 0; entry < 3; ++entry) {
            presenter->shown.clear();
            windowShown = 0;
            const auto location = server(ServerType::Country);
            // The model is a temporary and is gone before the queue is drained, so showing the
            // alert must not depend on the model still being alive.
            if (entry == 0) ConnectButtonModel(services).connect(location);
            if (entry == 1) DashboardRecentModel(services).connect(location);
            if (entry == 2) tray.toggleConnect();  // the one-click toggle's quick connect
            EXPECT_TRUE(presenter->shown.empty()) << "alerts wait for the main queue";
            mainQueue.drain();
            const std::string expected = entry == 1 ? c.recent : c.button;
            EXPECT_EQ(alertTitles(), expected.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{expected});
            if (entry == 2) {
                // The window comes forward just for an alert: a silent refusal such as -1000 must
                // not pull it up.
                EXPECT_EQ(windowShown, expected.empty() ? 0 : 1);
            }
        }
    }
}

TEST_F(ConnectModelsTest, RecommendedLocationConnectsOrIsAskedFor) {
    ConnectButtonModel button(services);
    button.connectToRecommendedServer();
    EXPECT_EQ(count(kRequest), 0u);
    // With nothing stored, the click asks for a fresh recommendation and announces no request.
    EXPECT_EQ(recommendedRefreshes, 1);
    // Nothing to dial yet: the click says so instead of doing nothing visible.
    const auto noLocation = localizer->string("dashboard.location.none");
    EXPECT_EQ(alertTitles(), std::vector<std::string>{noLocation});
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].spec.informative.value,
              localizer->string("dashboard.location.none.message"));

    appPreferences->setRecommendedServer(std::optional(server(ServerType::City, "BER", "Berlin")));
    button.connectToRecommendedServer();
    mainQueue.drain();
    ASSERT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(engine->dials.front().via, ConnectVia::City);
    // A stored location is dialed as it is, so the count stays at 1.
    EXPECT_EQ(recommendedRefreshes, 1);

    // An undecodable stored location counts as none.
    (void)stores.defaults->set("AppPreference.recommendedServer", std::string("{broken"));
    button.connectToRecommendedServer();
    EXPECT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(recommendedRefreshes, 2);
    // The presenter was not cleared, so both alerts are listed: one from the empty store and one
    // from the broken entry.
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{noLocation, noLocation}));
}

TEST_F(ConnectModelsTest, FirstPanelConnectsOnlyPastTheGate) {
    appPreferences->setRecommendedServer(std::optional(server(ServerType::Country)));
    DashboardFirstModel first(services, gate);
    first.viewWillAppear();
    // The panel asks for a refresh as it appears even though a recommendation is already stored.
    EXPECT_EQ(recommendedRefreshes, 1);
    ASSERT_TRUE(first.recommended());

    // An expired user is stopped at the gate before the request is announced, so neither a post
    // nor a dial may show up.
    user->setStatus(core::User::Status::Expired);
    first.recommendedClicked();
    EXPECT_EQ(count(kRequest), 0u);
    EXPECT_TRUE(engine->dials.empty());

    user->setStatus(core::User::Status::Active);
    first.recommendedClicked();
    mainQueue.drain();
    EXPECT_EQ(count(kRequest), 1u);
    ASSERT_EQ(engine->dials.size(), 1u);
    // A click on this panel's recommended location is recorded as Recent, unlike one on
    // ConnectButtonModel, which is recorded as Recommended.
    EXPECT_EQ(engine->dials.front().lastConnection.selectedInterface, SelectedInterface::Recent);
}

}  // namespace
}  // namespace qox::dashboard
