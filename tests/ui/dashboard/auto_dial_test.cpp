/*
 * Runs AutoDialModel on the fixture's hand-driven timers to pin down its countdown: start() arms
 * it, each second publishes a message, and the tenth second closes the alert and reconnects.
 * Stopping it, or finding its alert gone at the end, must leave the VPN and the stored connection
 * id alone.
 */
#include "dashboard_test_support.h"

#include "ui/dashboard/auto_dial_model.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

using std::chrono::seconds;

struct AutoDialTest : testing::Test, test::DashboardFixture {
    AutoDialTest() {
        dial->setAlertHooks({[this] { return alertOpen; }, [this] { ++closed; }});
        dial->onChange = [this] { messages.push_back(dial->message()); };
        // A known id lets the tests tell a new attempt, which replaces it, from no attempt.
        appPreferences->setOnGoingConnectionId(std::string("old"));
    }
    std::shared_ptr<AutoDialModel> dial = std::make_shared<AutoDialModel>(services);
    bool alertOpen = true;
    int closed = 0;
    std::vector<std::string> messages;
};

TEST_F(AutoDialTest, CountsNineToOneThenClosesItsOwnAlertAndReconnects) {
    timers->advance(seconds(5));
    EXPECT_TRUE(messages.empty()) << "counting starts when the alert shows";
    dial->start();
    // A second start must not add a second timer, which would double the messages.
    dial->start();
    timers->advance(seconds(9));
    std::vector<std::string> expected;
    for (int n = 9; n >= 1; --n)
        expected.push_back("Reconnecting in " + std::to_string(n) + " seconds");
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(vpn->calls.empty());
    EXPECT_EQ(appPreferences->onGoingConnectionId(), "old");

    timers->advance(seconds(1));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"check off", "reconnect"}));
    EXPECT_EQ(appPreferences->onGoingConnectionId(), "800000000.5");
    EXPECT_FALSE(dial->isRunning());
    timers->advance(seconds(30));
    EXPECT_EQ(vpn->calls.size(), 2u);
}

TEST_F(AutoDialTest, AnAnsweredOrVanishedAlertMeansNoReconnect) {
    dial->start();
    timers->advance(seconds(5));
    dial->stop();  // a button at the fifth second
    timers->advance(seconds(20));
    // Five ticks give the messages for 9 down to 5, and none follow stop().
    EXPECT_EQ(messages.size(), 5u);
    EXPECT_TRUE(vpn->calls.empty());

    auto other = std::make_shared<AutoDialModel>(services);
    int otherClosed = 0;
    // This model's alert reports itself closed, so when the countdown runs out there is nothing to
    // close and no consent to reconnect.
    other->setAlertHooks({[] { return false; }, [&] { ++otherClosed; }});
    other->start();
    timers->advance(seconds(10));
    EXPECT_EQ(otherClosed, 0);
    EXPECT_TRUE(vpn->calls.empty());
    EXPECT_EQ(presenter->dismissals, 0) << "no other sheet is ended";
    EXPECT_EQ(appPreferences->onGoingConnectionId(), "old");
}

}  // namespace
}  // namespace qox::dashboard
