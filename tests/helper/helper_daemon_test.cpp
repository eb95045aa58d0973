// The daemon as it runs: its executable (signed copy) over its socket, with fake pfctl and
// launchctl that record their arguments, the real grep, and signed client processes.
#include "helper/child_process.h"
#include "helper/codesign_verifier.h"
#include "helper/helper_settings.h"
#include "helper_daemon_fixture.h"
#include "helper_harness.h"
#include "platform/xpc/kill_switch_rules.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qox::helper {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PeerClient;
using test::TestProcess;

// Built once before the tests run. The enable requests send this text, and the anchor file must
// end up holding exactly the same bytes.
const std::string kRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();

using HelperDaemonTest = test::HelperDaemonFixture;

// One request with its scripted tools and all that must follow from it. The braces build JSON:
// {"getVersion"} becomes the array ["getVersion"], and a list of pairs that start with a string
// becomes an object.
struct Row {
    std::string name;
    json request;
    // The key is the whole command line joined by spaces. A call without an entry succeeds with
    // status 0 and no output, as the plain "enable" row relies on.
    json fakes;  // "<tool> <args>" -> {"stdout", "status"}
    json reply;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> logsAfterRequestLine;  // exact, in order
};

// The rows run in order over one connection and build on each other. The load that fails with
// status 2 does not count, so the address query after it stops at "pfctl -si". After the load that
// succeeds, the same query goes on to "pfctl -sr" and may show the rules.
TEST_F(HelperDaemonTest, ServesEveryCommandOfTheTable) {
    const std::string on = "Status: Enabled\n";
    const std::string off = "Status: Disabled\n";
    const std::string loadedRules = "table inet qoxvpn { ip daddr 10.0.0.1 accept }\n";
    // Replies follow exit statuses: 0 is yes or done, 1 is no, a tool's own failure such as 5 is
    // passed on, and -1 means the request was refused. In the failed load the scripted "pfctl -d"
    // must stay unused, since the expected calls hold the load alone. The text limit is tried on
    // both sides: 256 characters are searched for, 257 are refused before a tool starts.
    const std::vector<Row> rows = {
        {"version",
         {"getVersion"},
         json::object(),
         {"1.0.0"},
         {},
         {"connectWithPaths - - - CFBundleShortVersionString "}},
        {"enable, load fails",
         {"enableFirewall", kRules},
         {{loadCommand(), {{"status", 2}}}, {"pfctl -d", {{"status", 1}}}},
         {2},
         {{"pfctl", "-Fa", "-f", anchorFile(), "-e"}},
         {"enableFirewall", "- - - writeFirewallRules - - - "}},
        // Rules this client did not load through the helper are neither searched nor shown.
        {"vpn, rules not loaded by this client",
         {"isVPNFirewallEnabled", "10.0.0.1"},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", loadedRules}}}},
         {1},
         {{"pfctl", "-si"}},
         {"firewallEnabled", on, "Enabled result: 0\nAddress present result: 1"}},
        {"enable",
         {"enableFirewall", kRules},
         json::object(),
         {0},
         // Never "-d" first: the rules in force stay until the new ones replace them.
         {{"pfctl", "-Fa", "-f", anchorFile(), "-e"}},
         {"enableFirewall", "- - - writeFirewallRules - - - "}},
        {"disable",
         {"disableFirewall"},
         {{"pfctl -d", {{"status", 5}}}},
         {5},
         {{"pfctl", "-d"}},
         {}},
        {"any, off",
         {"isAnyFirewallEnabled"},
         {{"pfctl -si", {{"stdout", off}}}},
         {1},
         {{"pfctl", "-si"}},
         {"anyFirewallEnabled", off, "Any enabled result: 1\n"}},
        {"any, on",
         {"isAnyFirewallEnabled"},
         {{"pfctl -si", {{"stdout", on}}}},
         {0},
         {{"pfctl", "-si"}},
         {"anyFirewallEnabled", on, "Any enabled result: 0\n"}},
        {"vpn, pf off",
         {"isVPNFirewallEnabled", "10.0.0.1"},
         {{"pfctl -si", {{"stdout", off}}}},
         {1},
         {{"pfctl", "-si"}},
         {"firewallEnabled", off, "Enabled result: 1\n"}},
        {"vpn, present",
         {"isVPNFirewallEnabled", "10.0.0.1"},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", loadedRules}}}},
         {0},
         {{"pfctl", "-si"}, {"pfctl", "-sr"}},
         {"firewallEnabled", on}},
        // The client's own loaded rules come back with the answer.
        {"vpn, absent",
         {"isVPNFirewallEnabled", "10.9.9.9"},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", loadedRules}}}},
         {1},
         {{"pfctl", "-si"}, {"pfctl", "-sr"}},
         {"firewallEnabled", on,
          "Enabled result: 0\n" + loadedRules + "Address present result: 1"}},
        // Were "-v" an option, grep would invert the match and report success.
        {"vpn, text is a pattern",
         {"isVPNFirewallEnabled", "-v"},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", loadedRules}}}},
         {1},
         {{"pfctl", "-si"}, {"pfctl", "-sr"}},
         {"firewallEnabled", on,
          "Enabled result: 0\n" + loadedRules + "Address present result: 1"}},
        // The text is a fixed string: an address's dots are no wildcards.
        {"vpn, dots match only dots",
         {"isVPNFirewallEnabled", "10.0.0.1"},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", "ip daddr 10a0b0c1\n"}}}},
         {1},
         {{"pfctl", "-si"}, {"pfctl", "-sr"}},
         {"firewallEnabled", on,
          "Enabled result: 0\nip daddr 10a0b0c1\nAddress present result: 1"}},
        {"vpn, longest text",
         {"isVPNFirewallEnabled", std::string(256, 'a')},
         {{"pfctl -si", {{"stdout", on}}}, {"pfctl -sr", {{"stdout", std::string(300, 'a')}}}},
         {0},
         {{"pfctl", "-si"}, {"pfctl", "-sr"}},
         {"firewallEnabled", on}},
        {"vpn, text too long: no tool runs",
         {"isVPNFirewallEnabled", std::string(257, 'a')},
         json::object(),
         {-1},
         {},
         {}},
        {"unload",
         {"unloadAndInstallHelper"},
         {{"launchctl unload /Library/LaunchDaemons/com.qox.vpn.mac.helpertool.plist",
           {{"status", 3}}}},
         {3},
         {{"launchctl", "unload", "/Library/LaunchDaemons/com.qox.vpn.mac.helpertool.plist"}},
         {}},
        {"unknown command", {"bogus"}, json::object(), {-1}, {}, {}},
        {"enable without rules", {"enableFirewall"}, json::object(), {-1}, {}, {}},
        {"vpn without text", {"isVPNFirewallEnabled"}, json::object(), {-1}, {}, {}},
        {"vpn with two lines",
         {"isVPNFirewallEnabled", "10.0.0.1\n"},
         json::object(),
         {-1},
         {},
         {}},
    };
    // One client for the whole table, because the daemon remembers per connection whether rules
    // were loaded; a new client for each row would lose that.
    auto client = connect();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the previous row's script, and must be written before the call that starts the
        // tools.
        test::writeFile(dir_.file("fake.json"), row.fakes.dump());
        auto outcome = client->call(row.request);
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ(*outcome.reply, row.reply);
        // Taking the calls also deletes their record, so the next row starts from an empty one.
        EXPECT_EQ(takeCalls(), row.calls);
        // Guards front() and begin() + 1 below, which need at least one line.
        ASSERT_FALSE(outcome.logs.empty());
        EXPECT_EQ(outcome.logs.front(),
                  "connectWithPaths - - - " + row.request[0].get<std::string>());
        EXPECT_EQ(std::vector<std::string>(outcome.logs.begin() + 1, outcome.logs.end()),
                  row.logsAfterRequestLine);
    }
    // The rows after the load, a failed disable and an unload among them, must leave the rules
    // file as it was written.
    EXPECT_EQ(test::readFile(anchorFile()), kRules);
}

// Reads the state letter from /proc. The search for ')' runs from the end because a command name
// may itself contain one. In "42 (pfctl) Z 1" it is at index 9, and two further on is "Z". A
// zombie counts as gone, since an orphan may wait a while for its new parent to reap it, and so
// does a pid without a stat file.
bool processGone(pid_t pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

TEST_F(HelperDaemonTest, KillsAHangingToolAtItsTimeOutAndServesTheQueueAgain) {
    // Replaces the fixture's 5000 ms, so that the hanging tool is given up after half a second.
    startHelper({{"toolTimeoutMs", 500}});
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"hang", true}}}}.dump());
    auto client = connect();
    EXPECT_EQ(client->call(json::array({"isAnyFirewallEnabled"})).reply, json::array({-1}));
    // Has to come before takeCalls(), which deletes the record that the pid is read from.
    const pid_t hung = toolPid({"pfctl", "-si"});
    // Signal 0 only asks whether the pid exists. It still succeeds on a zombie, so ESRCH shows
    // that the daemon has also waited for the tool.
    EXPECT_TRUE(::kill(hung, 0) != 0 && errno == ESRCH);  // killed and reaped
    takeCalls();
    // No script entry matches this command, so the fake succeeds. A reply of 0 shows that the
    // stuck tool no longer blocks what comes after it.
    EXPECT_EQ(client->call(json::array({"disableFirewall"})).reply, json::array({0}));
    EXPECT_EQ(takeCalls(), (std::vector<std::vector<std::string>>{{"pfctl", "-d"}}));
}

TEST_F(HelperDaemonTest, ToolsDieWithTheDaemon) {
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"hang", true}}}}.dump());
    auto client = connect();
    // Sent without waiting for a reply, because the tool hangs and the daemon is killed before it
    // could answer.
    client->sendRaw(json::array({"isAnyFirewallEnabled"}).dump());
    const pid_t hung = toolPid({"pfctl", "-si"});
    // toolPid() returns -1 on failure, and processGone(-1) would be true for want of a stat file,
    // so the test would pass without a tool.
    ASSERT_GT(hung, 0);
    ::kill(helper_->pid(), SIGKILL);
    // SIGKILL leaves the daemon no chance to clean up, so the tool's end cannot depend on code
    // that runs at the daemon's exit.
    ASSERT_TRUE(helper_->waitExit(test::kWait));
    // The tool's death is not simultaneous with the daemon's, so it is polled for up to kWait.
    const auto deadline = std::chrono::steady_clock::now() + test::kWait;
    while (!processGone(hung) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(processGone(hung));
}

TEST_F(HelperDaemonTest, AnswersMalformedRequestsAndAFailedWriteWithMinusOne) {
    auto client = connect();
    // Text that is no JSON, an object in place of an array, an array of numbers and an empty
    // array. All go over one connection, which must survive each bad request to answer the next.
    for (const auto& blob : {"not json", "{\"a\":1}", "[1, 2]", "[]"}) {
        auto outcome = client->call(json{{"blob", blob}});
        ASSERT_TRUE(outcome.reply) << blob;
        EXPECT_EQ(*outcome.reply, json::array({-1})) << blob;
    }
    EXPECT_NE(helper_->readUntil("Couldn't read file.", test::kWait), std::nullopt);

    // A file cannot be renamed over a directory, so the write fails even when the test runs as
    // root, where file permissions would not stop it.
    fs::create_directory(anchorFile());  // the rules file cannot replace a directory
    auto outcome = client->call(json::array({"enableFirewall", kRules}));
    ASSERT_TRUE(outcome.reply);
    EXPECT_EQ(*outcome.reply, json::array({-1}));
    // The record has not been taken before in this test, so this also shows that the malformed
    // requests started no tool.
    EXPECT_TRUE(takeCalls().empty());  // pf left alone
}

// Two local users, each with a signed client: a command's log lines (the ruleset with the
// user's server among them) reach the connection that sent it, whoever connected last.
TEST_F(HelperDaemonTest, SendsACommandsLogLinesToItsOwnConnectionOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // Must precede the second client, which could not reach the socket in this folder as another
    // user.
    letOtherUsersIn();
    const std::string loaded = "table inet qoxvpn { ip daddr 198.18.0.7 accept }\n";
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"stdout", "Status: Enabled\n"}}},
                                                 {"pfctl -sr", {{"stdout", loaded}}}}
                                                .dump());
    // Both connections complete a call before the firewall commands, so "second" is known to be
    // the latest one when "first" sends them.
    auto first = connect();
    ASSERT_TRUE(first->call(json::array({"getVersion"})).reply);
    PeerClient second(peerExe_, {"client", socket_, "--uid", "65534"});
    ASSERT_TRUE(second.call(json::array({"getVersion"})).reply);

    const std::vector<std::string> firstLogs = {"connectWithPaths - - - enableFirewall",
                                                "enableFirewall",
                                                "- - - writeFirewallRules - - - "};
    auto enabled = first->call(json::array({"enableFirewall", kRules}));
    EXPECT_EQ(enabled.reply, json::array({0}));
    EXPECT_EQ(enabled.logs, firstLogs);
    auto asked = first->call(json::array({"isVPNFirewallEnabled", "10.9.9.9"}));
    EXPECT_EQ(asked.reply, json::array({1}));
    ASSERT_FALSE(asked.logs.empty());
    EXPECT_NE(asked.logs.back().find("198.18.0.7"), std::string::npos);

    // Whatever had gone astray would sit before this reply on the other user's connection.
    auto other = second.call(json::array({"getVersion"}));
    EXPECT_EQ(other.reply, json::array({"1.0.0"}));
    // An exact comparison: one stray line from the other user's commands would make it fail.
    EXPECT_EQ(other.logs,
              (std::vector<std::string>{"connectWithPaths - - - getVersion",
                                        "connectWithPaths - - - CFBundleShortVersionString "}));
    // The reverse direction: the second user's request must not have left its two lines on this
    // connection.
    auto mine = first->call(json::array({"getVersion"}));
    EXPECT_EQ(mine.logs.size(), 2u);
}

TEST_F(HelperDaemonTest, RefusesAForeignClientAndKeepsServingOthers) {
    auto foreign = connect(foreignPeerExe_);
    // A refused client gets no reply, so the request is sent without waiting for one and the
    // closed connection is the result.
    foreign->sendRaw(json::array({"getVersion"}).dump());
    EXPECT_TRUE(foreign->waitClosed());
    EXPECT_TRUE(helper_->readUntil("@Helper self.isValid(connection false", test::kWait));

    // Keeps the daemon up: it ends a slice after its last client goes.
    auto keeper = connect();
    // The reply shows that this client has been accepted before the next one is opened.
    ASSERT_TRUE(keeper->call(json::array({"getVersion"})).reply);
    auto oversized = connect();
    ASSERT_TRUE(oversized->call(json::array({"getVersion"})).reply);
    auto garbage = connect();
    ASSERT_TRUE(garbage->call(json::array({"getVersion"})).reply);
    // These clients have already been served once, so the close that follows is due to what they
    // send now and not to their signature.
    oversized->sendRaw("\"oversize\"");
    EXPECT_TRUE(oversized->waitClosed());
    garbage->sendRaw("\"garbage\"");
    EXPECT_TRUE(garbage->waitClosed());

    // A new client must be accepted after one refusal and two broken connections.
    auto good = connect();
    EXPECT_EQ(good->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

TEST_F(HelperDaemonTest, RefusesEveryClientWhileTheVerifierBesideItIsMissing) {
    // The daemon runs the verifier found beside its own executable, and only that one.
    fs::remove(dir_.file(kCodesignVerifierName));
    auto refused = connect();
    refused->sendRaw(json::array({"getVersion"}).dump());
    EXPECT_TRUE(refused->waitClosed());
    EXPECT_TRUE(helper_->readUntil("@Helper self.isValid(connection false", test::kWait));

    // The daemon is not restarted here, so the next client is served only if the verifier is run
    // again from its path. A refusal must not be remembered as a lasting state.
    test::copyExecutable(QOX_VERIFIER_EXE, dir_.path(), kCodesignVerifierName);
    auto served = connect();
    EXPECT_EQ(served->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

TEST_F(HelperDaemonTest, ExitsAboutOneSliceAfterTheLastClientLeaves) {
    auto client = connect();
    ASSERT_TRUE(client->call(json::array({"getVersion"})).reply);
    client->quit();
    // The exit must be a clean one with status 0; waiting for it also means that the log read
    // below is complete.
    EXPECT_EQ(helper_->waitExit(test::kWait), 0);
    const auto& output = helper_->output();
    EXPECT_NE(output.find("@Helper Init"), std::string::npos);
    EXPECT_NE(output.find("@Helper self.isValid(connection YES"), std::string::npos);
    // Compares the last 21 characters, the length of this line with its newline, so nothing may be
    // logged after it.
    EXPECT_EQ(output.substr(output.size() - std::string("@Helper Main Running\n").size()),
              "@Helper Main Running\n");
}

// As the socket unit has systemd do it: the client connects before the daemon runs.
TEST_F(HelperDaemonTest, TakesTheListeningSocketAsSystemdPassesIt) {
    // A path of its own, because the fixture's daemon is already listening on socket_.
    const auto activated = dir_.file("activated.sock");
    // The daemon gets no --listen here, so it has to use the socket that the activating process
    // opened for it.
    TestProcess helper(peerExe_,
                       {"activate", activated, helperExe_, "--config", dir_.file("helper.json")});
    // Connecting earlier could fail, as the socket might not exist yet.
    ASSERT_TRUE(helper.readUntil("listening", test::kWait));
    PeerClient client(peerExe_, activated);
    EXPECT_EQ(client.call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    client.quit();
    EXPECT_EQ(helper.waitExit(test::kWait), 0);
}

TEST(LaunchctlStandInTest, StopsOnlyTheHelpersUnits) {
    test::TempDir dir;
    // The fake goes by the tool's name and records its arguments in calls.jsonl. This test has no
    // fixture, so it sets the folder for that record itself.
    fs::create_symlink(QOX_PEER_EXE, dir.file("systemctl"));
    ::setenv("QOX_FAKE_TOOL_DIR", dir.path().c_str(), 1);
    const std::string plist = "/Library/LaunchDaemons/com.qox.vpn.mac.helpertool.plist";
    EXPECT_EQ(runAndWait(QOX_LAUNCHCTL_EXE, {"--systemctl", dir.file("systemctl"), "unload",
                                             "/Library/LaunchDaemons/other.plist"}),
              1);
    // Must come before the accepted unload, which creates this file. Its absence shows that the
    // foreign plist was turned down without running systemctl.
    EXPECT_FALSE(fs::exists(dir.file("calls.jsonl")));
    EXPECT_EQ(
        runAndWait(QOX_LAUNCHCTL_EXE, {"--systemctl", dir.file("systemctl"), "unload", plist}), 0);
    // The whole file is parsed as one JSON value, so a second recorded call would fail too.
    // "--no-block" matters because the daemon waits for launchctl: a stop that waited for the
    // daemon in turn would hold both up.
    EXPECT_EQ(json::parse(test::readFile(dir.file("calls.jsonl")))["args"],
              json::array({"stop", "--no-block", "com.qox.vpn.mac.helpertool.service"}));
}

// Settings come from three places: built-in defaults, the config file and the options given after
// it. What is unknown or has the wrong form makes the whole parse fail.
TEST(HelperSettingsTest, ReadsOptionsAndConfigAndRefusesWhatItDoesNotKnow) {
    test::TempDir dir;
    test::writeFile(dir.file("ok.json"), R"({"pfctl": "/opt/pfctl", "anchorDirectory": "/var/a",
                                             "toolTimeoutMs": 1500, "turnTimeoutMs": 2500,
                                             "maxConnectionsPerUid": 3,
                                             "forcePidfdFallback": true})");
    // The files from here on are wrong in one way each: a time-out of zero, a number given as
    // text, a flag given as a number, an unknown key, a relative tool path and JSON that is cut
    // short.
    test::writeFile(dir.file("zero.json"), R"({"toolTimeoutMs": 0})");
    test::writeFile(dir.file("zeroTurn.json"), R"({"turnTimeoutMs": 0})");
    test::writeFile(dir.file("text.json"), R"({"maxConnections": "5"})");
    test::writeFile(dir.file("flag.json"), R"({"forcePidfdFallback": 1})");
    test::writeFile(dir.file("unknown.json"), R"({"shell": "/bin/sh"})");
    test::writeFile(dir.file("relative.json"), R"({"grep": "grep"})");
    test::writeFile(dir.file("broken.json"), R"({"grep": )");
    auto settings = parseHelperArguments({"--config", dir.file("ok.json"), "--grep", "/bin/grep"});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings.value().pfctlPath, "/opt/pfctl");
    EXPECT_EQ(settings.value().grepPath, "/bin/grep");
    // Neither the file nor the options name launchctl, so the default path remains.
    EXPECT_EQ(settings.value().launchctlPath, "/bin/launchctl");
    EXPECT_EQ(settings.value().anchorDirectory, "/var/a");
    EXPECT_TRUE(settings.value().listenPath.empty());
    EXPECT_EQ(settings.value().toolTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(settings.value().turnTimeout, std::chrono::milliseconds(2500));
    // Derived from the two time-outs read above: 1500 + 2500 = 4000 ms.
    EXPECT_EQ(settings.value().commandTimeout(), std::chrono::milliseconds(4000));
    EXPECT_EQ(settings.value().maxConnectionsPerUid, 3u);
    EXPECT_TRUE(settings.value().forcePidfdFallback);
    EXPECT_EQ(settings.value().maxConnections, HelperSettings{}.maxConnections);
    // Beside the bad files: a config that does not exist, a relative path given as an option, an
    // option without its value and an unknown option.
    const std::vector<std::vector<std::string>> refused = {
        {"--config", dir.file("unknown.json")},
        {"--config", dir.file("relative.json")},
        {"--config", dir.file("broken.json")},
        {"--config", dir.file("zero.json")},
        {"--config", dir.file("zeroTurn.json")},
        {"--config", dir.file("text.json")},
        {"--config", dir.file("flag.json")},
        {"--config", dir.file("missing.json")},
        {"--pfctl", "pfctl"},
        {"--listen"},
        {"--shell", "/bin/sh"},
    };
    for (const auto& arguments : refused) EXPECT_FALSE(parseHelperArguments(arguments));
}

}  // namespace
}  // namespace qox::helper
