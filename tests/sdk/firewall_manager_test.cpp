/*
 * Checks how FirewallManager turns helper replies into yes or no answers, first over a fake
 * connection with scripted replies and then over a real Unix socket served by a SocketHelper.
 * Answers come through asynchronous completions that write to an EventLog, and requests sent back
 * to back are answered in order, so a test can wait for the last one and then compare the whole
 * log. The rule text for the kill switch is checked on its own and again as the argument that the
 * helper receives. Installing the helper is the exception: it returns its result directly.
 */
#include "sdk/firewall_manager.h"

#include "../platform/temp_dir.h"
#include "platform/xpc/frame_codec.h"
#include "platform/xpc/unix_socket.h"
#include "platform/xpc/xpc_message.h"
#include "sdk/kill_switch_rules.h"
#include "sdk/xpc_helper_connection.h"
#include "sdk_test_support.h"
#include "socket_helper.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

namespace qox::sdk {
namespace {

using testing::EventLog;
using testing::FakeHelperConnection;

class FirewallManagerTest : public ::testing::Test {
  protected:
    // Each call destroys the previous manager, so a reference returned earlier must not be used
    // afterwards. helper_ is shared between them, so scripted replies and recorded calls carry
    // over.
    FirewallManager& make(std::vector<std::string> installer = {}) {
        firewall_ = std::make_unique<FirewallManager>(helper_, std::move(installer),
                                                      SdkTimings::immediate());
        return *firewall_;
    }
    FirewallManager::Completion record(const std::string& name) {
        return [this, name](bool answer) { log_.add(name + (answer ? " yes" : " no")); };
    }

    std::shared_ptr<FakeHelperConnection> helper_ = std::make_shared<FakeHelperConnection>();
    std::unique_ptr<FirewallManager> firewall_;
    EventLog log_;
};

TEST_F(FirewallManagerTest, RepliesBecomeAnswers) {
    // In the status replies the number 0 means yes and 1 means no, the reverse of a boolean. The
    // type counts too: the string "0" in the last row is not the number 0 and gives no. For
    // getVersion the reply is a string, and "0" and "-10" are not accepted as versions. Silence
    // counts as no.
    const struct {
        const char* command;
        nlohmann::json reply;  // null: the helper stays silent
        bool answer;
    } cases[] = {
        {"getVersion", {"1.0.0"}, true},      {"getVersion", {"0"}, false},
        {"getVersion", {"-10"}, false},       {"getVersion", nullptr, false},
        {"disableFirewall", {0}, true},       {"disableFirewall", {1}, false},
        {"disableFirewall", {-1}, false},     {"isAnyFirewallEnabled", {0}, true},
        {"isAnyFirewallEnabled", {1}, false}, {"isAnyFirewallEnabled", nullptr, false},
        {"isVPNFirewallEnabled", {0}, true},  {"isVPNFirewallEnabled", {"0"}, false},
    };
    auto& firewall = make();
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.reply.dump());
        {
            // The manager's thread uses the fake as well, hence the lock. Clearing matters for the
            // silent rows: the getVersion row without a reply would otherwise get the "-10" of the
            // row before it.
            std::lock_guard lock(helper_->mutex_);
            helper_->replies.clear();
            if (!c.reply.is_null()) {
                helper_->replies[c.command] = c.reply;
            }
        }
        const std::string command = c.command;
        if (command == "getVersion") {
            firewall.checkHelper(record("answer"));
        } else if (command == "disableFirewall") {
            firewall.disableFirewall(record("answer"));
        } else if (command == "isAnyFirewallEnabled") {
            firewall.isAnyFirewallEnabled(record("answer"));
        } else {
            // This overload is given the address, so the helper is asked even though this manager
            // has enabled nothing.
            firewall.isVpnFirewallEnabled("198.18.0.7", record("answer"));
        }
        // The log keeps growing over the rows, so with three rows done this waits for four events.
        ASSERT_TRUE(log_.waitUntil(
            [&](const auto& events) { return events.size() == std::size_t(done + 1); }));
        EXPECT_EQ(log_.events().back(), c.answer ? "answer yes" : "answer no");
        EXPECT_NE(log_.threads().back(), std::this_thread::get_id());
        ++done;
    }
    const auto calls = helper_->recordedCalls();
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"isVPNFirewallEnabled", "198.18.0.7"}));
}

TEST_F(FirewallManagerTest, EnableSendsOurRulesAndRefusesWhatCannotBeNamed) {
    helper_->replies["enableFirewall"] = {0};
    helper_->replies["isVPNFirewallEnabled"] = {0};
    auto& firewall = make();
    firewall.isVpnFirewallEnabled(record("before"));  // nothing enabled: not even asked
    firewall.enableFirewall("198.18.0.7", "WireGuard", record("enable"));
    firewall.enableFirewall("", "IKEV", record("empty"));
    // The address becomes part of the rule text, so anything that is not a plain address has to be
    // refused before rules are built from it.
    firewall.enableFirewall("1.2.3.4; flush ruleset", "IKEV", record("injected"));
    firewall.enableFirewall("198.18.0.7", "L2TP", record("unknown"));
    firewall.isVpnFirewallEnabled(record("after"));
    ASSERT_TRUE(log_.waitFor("after yes"));
    EXPECT_EQ(log_.events(), (std::vector<std::string>{"before no", "enable yes", "empty no",
                                                       "injected no", "unknown no", "after yes"}));

    const auto calls = helper_->recordedCalls();
    // Six requests but two calls: "before" and the three refused enables were answered without
    // contacting the helper.
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].size(), 2u);
    EXPECT_EQ(calls[0][0], "enableFirewall");
    EXPECT_EQ(calls[0][1], killSwitchRules("198.18.0.7", "WireGuard").value());
    EXPECT_EQ(calls[1], (std::vector<std::string>{"isVPNFirewallEnabled", "198.18.0.7"}));
}

TEST(KillSwitchRulesTest, OneTableAllowingLoopbackTheServerAndTheTunnel) {
    // Compared character by character, because this exact text is what the helper is sent. The
    // chain drops by default, so traffic passes only if one of the accept lines matches.
    EXPECT_EQ(killSwitchRules("198.18.0.7", "UDP").value(),
              "table inet qoxvpn {\n"
              "\tchain output {\n"
              "\t\ttype filter hook output priority 0; policy drop;\n"
              "\t\toifname \"lo\" accept\n"
              "\t\tct state established,related accept\n"
              "\t\tip daddr 198.18.0.7 accept\n"
              "\t\toifname \"qoxtun0\" accept\n"
              "\t}\n"
              "}\n");
    // An IPv6 server needs "ip6 daddr" in place of "ip daddr", and the address appears in lower
    // case whatever the caller's spelling.
    const auto v6 = killSwitchRules("2001:DB8::1", "IKEV").value();
    EXPECT_NE(v6.find("ip6 daddr 2001:db8::1 accept"), std::string::npos);
    EXPECT_EQ(v6.find("oifname \"qox"), std::string::npos);  // no tunnel device for IKEv2
}

TEST_F(FirewallManagerTest, InstallRunsTheConfiguredInstaller) {
    // An installer that exits 0 installed nothing until the helper answers.
    EXPECT_FALSE(make({"true"}).installHelper().value());
    // With a version now scripted, the same installer succeeds, so the result depends on the
    // helper's answer as well as on the exit status.
    helper_->replies["getVersion"] = {"1.0.0"};
    EXPECT_TRUE(make({"true"}).installHelper().value());
    // The helper still answers here, yet a failing exit status alone is enough for a false result.
    EXPECT_FALSE(make({"false"}).installHelper().value());
    // A program that cannot be started, like an empty command in the next line, is an error and
    // not a false value: nothing ran that could have reported failure.
    EXPECT_FALSE(make({"/nonexistent/qox-install-helper"}).installHelper().ok());
    EXPECT_FALSE(make({}).installHelper().ok());
}

}  // namespace
}  // namespace qox::sdk

namespace qox::sdk {
namespace {

namespace xpc = platform::xpc;
using testing::SocketHelper;

TEST(FirewallOverSocketTest, SendsOnceMoreWhenTheHelperHasClosedTheIdleConnection) {
    platform::testing::TempDir temp;
    const auto path = temp.file("helper.sock");
    auto timings = SdkTimings::immediate();
    timings.helperTimeout = std::chrono::milliseconds(2000);
    EventLog log;
    SocketHelper helper(path);
    helper.replies = {{"getVersion", {"1.0.0"}}, {"isAnyFirewallEnabled", {0}}};
    // The helper hangs up after every reply, so the second request finds the kept connection dead
    // and has to be sent again over a new one.
    helper.closeAfterReply = true;
    FirewallManager firewall(std::make_shared<XpcHelperConnection>(path), {}, timings);
    firewall.checkHelper([&](bool answer) { log.add(answer ? "version yes" : "version no"); });
    // The first answer must be in before the second request goes out; otherwise the connection
    // would not yet be idle and closed.
    ASSERT_TRUE(log.waitFor("version yes"));
    firewall.isAnyFirewallEnabled([&](bool answer) { log.add(answer ? "any yes" : "any no"); });
    ASSERT_TRUE(log.waitFor("any yes"));
    // Each command arrives once, so sending again does not make the helper carry out a request
    // twice.
    EXPECT_EQ(helper.received(),
              (std::vector<std::vector<std::string>>{{"getVersion"}, {"isAnyFirewallEnabled"}}));
}

TEST(FirewallOverSocketTest, TalksToTheHelperOverItsSocket) {
    platform::testing::TempDir temp;
    const auto path = temp.file("helper.sock");
    auto timings = SdkTimings::immediate();
    // Bounds the wait for the request that the helper leaves unanswered, which also holds up the
    // requests queued behind it.
    timings.helperTimeout = std::chrono::milliseconds(300);
    EventLog log;
    std::vector<std::string> helperLog;
    std::mutex logMutex;
    {
        // Lives only to the end of this block, so that the same path can be tried afterwards with
        // no helper behind it.
        SocketHelper helper(path);
        // isVPNFirewallEnabled is left out on purpose: without a scripted reply the helper stays
        // silent and the request has to time out.
        helper.replies = {{"getVersion", {"1.0.0"}},
                          {"enableFirewall", {0}},
                          {"isAnyFirewallEnabled", {0}},
                          {"disableFirewall", {0}}};
        auto connection = std::make_shared<XpcHelperConnection>(
            path, [&](const std::string&, const std::string& text) {
                std::lock_guard lock(logMutex);
                helperLog.push_back(text);
            });
        FirewallManager firewall(connection, {}, timings);
        auto record = [&](std::string name) {
            return [&log, name](bool answer) { log.add(name + (answer ? " yes" : " no")); };
        };
        firewall.checkHelper(record("version"));
        firewall.enableFirewall("198.18.0.9", "TCP", record("enable"));
        firewall.isVpnFirewallEnabled(record("vpn"));  // the helper never answers this one
        firewall.isAnyFirewallEnabled(record("any"));  // a fresh connection after the silence
        firewall.disableFirewall(record("disable"));
        ASSERT_TRUE(log.waitFor("disable yes"));
        EXPECT_EQ(log.events(), (std::vector<std::string>{"version yes", "enable yes", "vpn no",
                                                          "any yes", "disable yes"}));
        const auto received = helper.received();
        // The unanswered request counts as well: it reached the helper, and its "no" comes from
        // the missing reply, not from a failure to send.
        ASSERT_EQ(received.size(), 5u);
        // Index 1 of a received message is the first argument after the command name, here the
        // complete rule text after its trip through the socket.
        EXPECT_EQ(received[1][1], killSwitchRules("198.18.0.9", "TCP").value());
        EXPECT_EQ(received[2], (std::vector<std::string>{"isVPNFirewallEnabled", "198.18.0.9"}));
    }
    std::lock_guard lock(logMutex);
    EXPECT_FALSE(helperLog.empty());
    // The log line names the command alone; the first request is the version check.
    EXPECT_EQ(helperLog.front(), "@Helper getVersion");

    // No helper at all: every request answers false.
    FirewallManager orphan(std::make_shared<XpcHelperConnection>(path), {}, timings);
    orphan.checkHelper([&](bool answer) { log.add(answer ? "orphan yes" : "orphan no"); });
    ASSERT_TRUE(log.waitFor("orphan no"));
}

}  // namespace
}  // namespace qox::sdk
