/*
 * Drives the tray's StatusItemModel without a desktop: the tests set the VPN status or feed in
 * engine state events, trigger menu actions, and read back the icon, the recorded calls and the
 * posted notifications. The model reaches the application through two callbacks, showApplication
 * and quitApplication, which the tests replace with counters. A connect from the tray passes the
 * gate first; a refusal brings up the window for its alert, while an accepted one ends in a quick
 * connect on the engine. The dashboard fixture owns the fakes that both sides share.
 */
#include "dashboard_test_support.h"

#include "catalogue/connection_request.h"
#include "ui/dashboard/app_main_model.h"
#include "ui/dashboard/status_item_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace qox::dashboard {
namespace {

using State = StateEvent::State;

// GoogleTest builds a new object of this type for each TEST_F, so the fixture's members start
// fresh and a status or preference set in one test does not carry over into the next.
struct StatusMenuTest : testing::Test, test::DashboardFixture {};

TEST_F(StatusMenuTest, IconFollowsTheState) {
    vpn->currentStatus = 3;
    StatusItemModel tray(services, gate);
    EXPECT_EQ(tray.iconName(), "StatusMenuConnected") << "starts from the SDK's status";
    auto failure = [](std::int64_t code) {
        auto error = std::make_shared<core::AppError>();
        error->code = code;
        return std::any(StateEvent{State::UnableToConnect, error, false});
    };
    // One tray receives these steps in order, so an expected icon can depend on the step before
    // it. The junk object comes right after Disconnecting, whose icon is the connecting one, and
    // must leave that icon showing. Failure code 5043 still shows connecting, whereas code 1, or a
    // failure with no error attached, shows disconnected.
    const std::vector<std::pair<std::any, std::string>> steps = {
        {std::any(StateEvent{State::Connecting, nullptr, false}), "StatusMenuConnecting"},
        {failure(5043), "StatusMenuConnecting"},
        {failure(1), "StatusMenuDisconnected"},
        {std::any(StateEvent{State::UnableToBrowse, nullptr, false}), "StatusMenuConnected"},
        {std::any(StateEvent{State::Redialing, nullptr, false}), "StatusMenuConnecting"},
        {std::any(StateEvent{State::UnableToConnect, nullptr, false}), "StatusMenuDisconnected"},
        {std::any(StateEvent{State::Disconnecting, nullptr, false}), "StatusMenuConnecting"},
        {std::any(std::string("junk")), "StatusMenuConnecting"},
        {std::any(StateEvent{State::Disconnected, nullptr, false}), "StatusMenuDisconnected"},
    };
    for (const auto& [object, icon] : steps) {
        tray.engineStateDidChanged(object);
        EXPECT_EQ(tray.iconName(), icon);
    }
}

TEST_F(StatusMenuTest, MenuTitlesAndActionsByStatus) {
    StatusItemModel tray(services, gate);
    int shown = 0;
    int quit = 0;
    tray.showApplication = [&] { ++shown; };
    tray.quitApplication = [&] { ++quit; };
    struct Case {
        int status;
        std::string first;
        std::vector<std::string> calls;
    };
    // Status 2 is ended with a cancel and status 3 with a disconnect, though both show the same
    // title. Status 0 makes no VPN call, so an empty call list marks the connect case. It is also
    // the one pass that adds to quickProperties, which is why a single entry is expected after the
    // loop.
    for (const auto& c : std::vector<Case>{{2, "Disconnect", {"cancel"}},
                                           {3, "Disconnect", {"disconnect"}},
                                           {0, "Connect", {}}}) {
        SCOPED_TRACE(c.status);
        vpn->currentStatus = c.status;
        vpn->calls.clear();
        // Set to true before each trigger so that a cleared flag is visible: cancel and disconnect
        // must reset it, connect must leave it alone.
        appManager->lastVPNStateConnected = true;
        const auto items = tray.menuItems();
        ASSERT_EQ(items.size(), 8u);
        EXPECT_EQ(items[0].title, c.first);
        EXPECT_EQ(items[1].title, "Open QoxVPN");
        EXPECT_EQ(items[1].shortcut, "Ctrl+O");
        EXPECT_EQ(items[2].title, "Quit QoxVPN");
        EXPECT_EQ(items[2].shortcut, "Ctrl+Q");
        tray.trigger(items[0].action);
        EXPECT_EQ(vpn->calls, c.calls);
        EXPECT_EQ(appManager->lastVPNStateConnected.load(), c.calls.empty());
    }
    // Disconnected with nothing recommended: the quick connect still goes out (the SDK picks
    // the location), with no alert and the window left where it is.
    ASSERT_EQ(engine->quickProperties.size(), 1u);
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_EQ(shown, 0);
    // Quitting brings the window up as well as calling quitApplication, so both counters go from 0
    // to 1.
    tray.trigger(StatusItemModel::MenuItem::Action::quitApp);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(quit, 1);
}

// The application menu's actions, and the about page, from the tray.
TEST_F(StatusMenuTest, AppMenuItemsRunTheAppsActions) {
    struct Recorder : AppMenuActions {
        void checkForUpdate() override { calls.push_back("update"); }
        void contactSupport() override { calls.push_back("support"); }
        void showFaq() override { calls.push_back("faq"); }
        void logout() override { calls.push_back("logout"); }
        std::vector<std::string> calls;
    };
    auto recorder = std::make_shared<Recorder>();
    // The recorder is installed before the tray is built, so the test holds whether the model
    // copies the services or refers to them.
    services.appMenu = recorder;
    StatusItemModel tray(services, gate);
    int shown = 0;
    tray.showApplication = [&] { ++shown; };
    using Action = StatusItemModel::MenuItem::Action;
    const std::vector<std::tuple<Action, std::string, std::string, int>> cases{
        {Action::checkForUpdate, "Check for Updates…", "update", 1},
        {Action::contactSupport, "Support", "support", 0},
        {Action::showFaq, "FAQ", "faq", 0},
        {Action::logout, "Sign Out", "logout", 1},
    };
    const auto items = tray.menuItems();
    for (const auto& [action, title, call, windows] : cases) {
        SCOPED_TRACE(title);
        // Items are looked up by action rather than by index, so reordering the menu does not
        // break this test.
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const auto& entry) { return entry.action == action; });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->title, title);
        recorder->calls.clear();
        // Reset on each pass, because the last column is the number of times this one action shows
        // the window: 1 for the update check and the sign-out, 0 for support and the FAQ.
        shown = 0;
        tray.trigger(action);
        EXPECT_EQ(recorder->calls, std::vector<std::string>{call});
        EXPECT_EQ(shown, windows) << "a sheet needs its window on screen";
    }
    shown = 0;
    recorder->calls.clear();
    tray.trigger(Action::showAbout);
    ASSERT_EQ(count(kOpenViewController), 1u);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(recorder->calls.empty()) << "the about page is the dashboard's own";
}

TEST_F(StatusMenuTest, ConnectPassesTheGateAndShowsTheWindowForItsAlerts) {
    StatusItemModel tray(services, gate);
    int shown = 0;
    tray.showApplication = [&] { ++shown; };
    // A recommended location is set before the refused attempt too, so the missing request there
    // is due to the expired user and not to having nothing to connect to.
    appPreferences->setRecommendedServer(std::optional(server(catalogue::ServerType::Country)));
    user->setStatus(core::User::Status::Expired);
    tray.toggleConnect();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);
    EXPECT_EQ(presenter->shown.size(), 1u);

    user->setStatus(core::User::Status::Active);
    tray.toggleConnect();
    mainQueue.drain();
    // The one-click toggle's request: the recommended location as a fastest-server record,
    // dialled by the engine's quick connect over IPSec.
    ASSERT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 1u);
    // The any_cast throws std::bad_any_cast if the last post carries something other than a
    // Server, so the request has to be the final notification posted.
    const auto& posted = std::any_cast<const catalogue::Server&>(stores.posts.back().object);
    EXPECT_EQ(posted.type, catalogue::ServerType::FastestServer);
    EXPECT_EQ(posted.code, server(catalogue::ServerType::Country).id);
    ASSERT_EQ(engine->quickProperties.size(), 1u);
    EXPECT_EQ(engine->quickProperties[0].protocol->sdkName(), "IPSEC");
    ASSERT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(engine->dials[0].via, core::ConnectVia::SmartConnect);
    EXPECT_EQ(engine->dials[0].lastConnection.selectedInterfaceScreen,
              core::SelectedInterfaceScreen::Topbar);
}

}  // namespace
}  // namespace qox::dashboard
