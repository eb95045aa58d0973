#include "dashboard_test_support.h"

#include "ui/dashboard/connection_state_watcher.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using State = StateEvent::State;

struct StateWatcherTest : testing::Test, test::DashboardFixture {};

TEST_F(StateWatcherTest, NotificationsAndTabsByState) {
    struct Case {
        State state;
        bool cancelled;
        bool allowed;
        std::string body;  // "" for no notification
        int tab;
    };
    const std::vector<Case> cases = {
        {State::Connected, false, true, "You are connected to the VPN.", 1},
        {State::Connected, false, false, "", 1},
        {State::Disconnected, false, true, "You are disconnected from the VPN.", 1},
        {State::Disconnected, true, true, "", 1},
        {State::Disconnected, false, false, "", 1},
        {State::Connecting, false, true, "", 0},
        {State::UnableToConnect, false, true, "", 1},
        {State::Redialing, false, true, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + (c.cancelled ? " cancelled" : "") +
                     (c.allowed ? " allowed" : ""));
        ConnectionStateWatcher watcher(services);
        watcher.selectedTab.set(1);
        notifier->posted.clear();
        preferences->setAllowVPNNotifications(c.allowed);
        watcher.engineStateDidChanged(std::any(StateEvent{c.state, nullptr, c.cancelled}));
        ASSERT_EQ(notifier->posted.size(), c.body.empty() ? 0u : 1u);
        if (!c.body.empty()) {
            EXPECT_EQ(notifier->posted.front().title, "QoxVPN");
            EXPECT_EQ(notifier->posted.front().body, c.body);
        }
        EXPECT_EQ(watcher.selectedTab.get(), c.tab);
    }
}

TEST_F(StateWatcherTest, TroubleshootRequestsAndPasswordChanges) {
    ConnectionStateWatcher watcher(services);
    std::vector<ConnectionStateWatcher::TroubleshootRequest> requests;
    watcher.onTroubleshootRequest = [&](const auto& request) { requests.push_back(request); };
    auto error = std::make_shared<const core::AppError>();
    watcher.troubleShootRequested(std::any(std::map<std::string, std::any>{
        {"utcProperties", std::any(nlohmann::json{{"a", 1}})}, {"error", std::any(error)}}));
    EXPECT_EQ(watcher.selectedTab.get(), 1);
    watcher.troubleShootDismissRequested();
    EXPECT_EQ(watcher.selectedTab.get(), 0);
    watcher.troubleShootRequested(std::any(
        std::map<std::string, std::any>{{"utcProperties", std::any(nlohmann::json{{"b", 2}})}}));
    watcher.troubleShootRequested(std::any(42));  // always shows the page
    EXPECT_EQ(watcher.selectedTab.get(), 1);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].error, error);
    EXPECT_EQ(requests[1].utcProperties, (nlohmann::json{{"b", 2}}));
    EXPECT_EQ(requests[1].error, nullptr);
    EXPECT_FALSE(requests[2].utcProperties);

    for (const auto& object : {std::any(false), std::any(), std::any(1)}) {
        watcher.passwordChanged(object);
    }
    EXPECT_TRUE(presenter->shown.empty());
    watcher.passwordChanged(std::any(true));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"alert.password.changed.title"});
}

}  // namespace
}  // namespace qox::dashboard
