// The daemon against a hostile local user: floods, stalls, code the check never saw. Each test
// runs the real daemon and real client processes, bounded in time.
#include "helper/helper_settings.h"
#include "helper_daemon_fixture.h"
#include "helper_harness.h"
#include "platform/xpc/kill_switch_rules.h"
#include "sdk/sdk_timings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace qox::helper {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PeerClient;
using test::TestProcess;
using Clock = std::chrono::steady_clock;

// An unprivileged account for the flooding user; only root can become it.
constexpr uid_t kNobody = 65534;

class HelperHostileTest : public test::HelperDaemonFixture {
  protected:
    // Another user's kill switch, on with `rules` by their own enable, which `other` stays
    // connected for; the fake pfctl reports the firewall on and lists those rules.
    void loadOtherUsersRules(const std::string& rules, std::unique_ptr<PeerClient>& other) {
        test::writeFile(dir_.file("fake.json"),
                        json{{"pfctl -si", {{"stdout", "Status: Enabled\n"}}},
                             {"pfctl -sr", {{"stdout", rules}}}}
                            .dump());
        other = std::make_unique<PeerClient>(
            peerExe_,
            std::vector<std::string>{"client", socket_, "--uid", std::to_string(kNobody)});
        ASSERT_EQ(other->call(json::array({"enableFirewall", rules})).reply, json::array({0}));
    }
};

// The rules texts the fake pfctl has loaded, in order.
std::vector<std::string> loadedRules(const std::string& callsFile) {
    std::vector<std::string> loads;
    std::istringstream lines(test::readFile(callsFile));
    for (std::string line; std::getline(lines, line);) {
        const auto call = json::parse(line);
        if (call.contains("loaded")) loads.push_back(call["loaded"].get<std::string>());
    }
    return loads;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A frame of one object with as many keys as fit is refused as no request, and the helper goes
// on answering. What the check costs is counted in the decoder's own test (comparisons a key)
// and measured in the helper benchmark, not timed here.
TEST_F(HelperHostileTest, AFrameFullOfKeysIsRefusedAndTheHelperAnswersOn) {
    std::string body = "{";
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < 32767; ++i) {
        body += i == 0 ? "\"" : ",\"";
        body += {letters[i / (62 * 62)], letters[i / 62 % 62], letters[i % 62]};
        body += "\":0";
    }
    body += "}";
    auto client = connect();
    ASSERT_TRUE(client->call(json::array({"getVersion"})).reply);
    client->sendRaw(json{{"frame", body}}.dump());
    EXPECT_TRUE(client->waitClosed());  // not a request
    EXPECT_EQ(connect()->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

TEST_F(HelperHostileTest, NeitherANonReadingClientNorItsBacklogHoldsOthersBack) {
    startHelper({{"writeTimeoutMs", 500}});
    test::OutputDrain drain(*helper_);  // the daemon prints tool output too
    // Each check logs the whole pfctl output to the client that asked.
    test::writeFile(dir_.file("fake.json"),
                    json{{"pfctl -si", {{"stdout", std::string(100'000, 'x')}}}}.dump());
    auto older = connect();
    ASSERT_TRUE(older->call(json::array({"getVersion"})).reply);
    auto mute = connect();  // answers once, then reads nothing more
    ASSERT_TRUE(mute->call(json::array({"getVersion"})).reply);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(older->call(json::array({"isAnyFirewallEnabled"})).reply, json::array({1}));
    }
    // Requests whose replies it never reads: the daemon stops reading them and, once a reply
    // has waited too long, drops the client.
    mute->sendRaw(json{{"pipeline", 20000}}.dump());
    ASSERT_TRUE(mute->process().readUntil("\"sent\"", test::kWait));
    EXPECT_EQ(older->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    mute->sendRaw("\"drain\"");
    EXPECT_TRUE(mute->waitClosed());
    EXPECT_EQ(older->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

// Another user floods the helper with connections, holds as many as it may with unfinished
// frames, and a client too large to check waits for its check: the signed client is still
// answered while those connections are held (the wait is only a guard against a hang).
TEST_F(HelperHostileTest, AnswersASignedClientWhileOthersFloodOrStallTheCheck) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to flood as another user";
    // A client executable far over the size cap (sparse: it costs no disk) is refused unread.
    const auto huge = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_huge");
    fs::resize_file(huge, 2ULL * 1024 * 1024 * 1024);
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string nobody = std::to_string(kNobody);
    TestProcess holder(peerExe_, {"hold", socket_, "60", "--uid", nobody});
    ASSERT_TRUE(holder.readUntil("connected", test::kWait));
    TestProcess flooder(peerExe_, {"flood", socket_, "400", "--uid", nobody});
    auto slow = connect(huge);
    slow->sendRaw(json::array({"getVersion"}).dump());
    for (int round = 0; round < 3; ++round) {
        auto client = connect();
        EXPECT_EQ(client->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}))
            << "round " << round;
    }
    holder.writeLine("count");
    EXPECT_EQ(json::parse(holder.readLine(test::kWait).value_or("{}")), json({{"open", 60}}));
    EXPECT_TRUE(slow->waitClosed());
    EXPECT_TRUE(flooder.readLine(test::kWait));
}

TEST_F(HelperHostileTest, CapsConnectionsPerUidTimesOutIdleOnesAndLetsTheAppIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to flood as another user";
    startHelper({{"maxConnectionsPerUid", 3}, {"maxConnections", 8}, {"idleTimeoutMs", 4000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    TestProcess holder(peerExe_, {"hold", socket_, "10", "--uid", std::to_string(kNobody)});
    ASSERT_TRUE(holder.readUntil("connected", test::kWait));

    // Another uid still gets in, up to its own cap.
    std::vector<std::unique_ptr<PeerClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect());
        EXPECT_EQ(clients.back()->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    }
    auto overCap = connect();
    overCap->sendRaw(json::array({"getVersion"}).dump());
    EXPECT_TRUE(overCap->waitClosed());

    holder.writeLine("count");
    EXPECT_EQ(json::parse(holder.readLine(test::kWait).value_or("{}")), json({{"open", 3}}));
    // Unfinished frames do not keep a connection: idle ones are closed.
    std::optional<json> open;
    const auto deadline = Clock::now() + test::kWait;
    do {
        holder.writeLine("count");
        open = json::parse(holder.readLine(test::kWait).value_or("{}"));
    } while (*open != json({{"open", 0}}) && Clock::now() < deadline);
    EXPECT_EQ(*open, json({{"open", 0}}));
}

TEST_F(HelperHostileTest, ClosesAClientThatExecsAnotherProgramOnTheSocket) {
    const auto unsignedPeer = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer_plain");
    auto client = connect();
    ASSERT_EQ(client->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    client->sendRaw(json{{"exec", unsignedPeer}}.dump());
    ASSERT_TRUE(client->process().readUntil("resumed", test::kWait));
    auto outcome = client->call(json::array({"disableFirewall"}));
    EXPECT_FALSE(outcome.reply);
    EXPECT_TRUE(takeCalls().empty());  // nothing ran for it
}

TEST_F(HelperHostileTest, RefusesAClientWhoseLoaderWasSteeredOrThatMapsUserWritableCode) {
    const auto code = dir_.file("code.bin");
    test::writeFile(code, std::string(4096, '\0'));
    struct Case {
        std::string name;
        std::vector<std::string> environment;
        mode_t mode = 0644;
        uid_t owner = 0;
        bool served = false;
    };
    std::vector<Case> cases = {
        {"root-owned code", {}, 0644, 0, true},
        {"LD_PRELOAD", {"LD_PRELOAD=/nonexistent/preload.so"}},
        {"LD_LIBRARY_PATH", {"LD_LIBRARY_PATH=" + dir_.path()}},
        {"LD_AUDIT", {"LD_AUDIT=/nonexistent/audit.so"}},
        // A preload that renamed its own LD_PRELOAD= entry still names its mapped file.
        {"preload entry under another name", {"QOX_RENAMED_PRELOAD=" + code}},
        {"code others may write", {}, 0646},
        {"code its group may write", {}, 0664},
    };
    if (::geteuid() == 0) cases.push_back({"code another user owns", {}, 0644, kNobody});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(code.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(code.c_str(), c.owner == 0 ? ::geteuid() : c.owner, -1), 0);
        std::vector<std::string> arguments = c.environment;
        arguments.insert(arguments.end(), {peerExe_, "client", socket_, "--map", code});
        PeerClient client("/usr/bin/env", arguments);
        auto outcome = client.call(json::array({"getVersion"}));
        EXPECT_EQ(outcome.reply.has_value(), c.served);
    }
}

// The check is redone before every command, and every frame carries its writer's pid: a
// client that turns hostile after its check gets nothing more run.
TEST_F(HelperHostileTest, RefusesAServedClientThatTurnsHostileBeforeItsNextCommand) {
    struct Case {
        const char* name;
        json action;
    };
    const Case cases[] = {
        {"gets a tracer", {{"traced", 1}}},
        {"a forked child writes on its socket", {{"forkcall", json::array({"disableFirewall"})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        ASSERT_EQ(client->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
        client->sendRaw(c.action.dump());
        auto did = client->process().readUntil("\"did\"", test::kWait);
        ASSERT_TRUE(did && !did->empty());
        ASSERT_EQ(did->back().find("failed"), std::string::npos) << did->back();
        EXPECT_FALSE(client->call(json::array({"disableFirewall"})).reply);
        EXPECT_TRUE(takeCalls().empty());  // nothing ran for it
    }

    // Graphics drivers map writable code into every process that uses OpenGL: still served.
    auto client = connect();
    client->sendRaw(json{{"anonexec", 1}}.dump());
    auto did = client->process().readUntil("\"did\"", test::kWait);
    ASSERT_TRUE(did && !did->empty());
    EXPECT_EQ(client->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

// Inside a pid namespace of its own, a client's pid can be named by another process there (one
// with CAP_SYS_ADMIN over that namespace's user namespace, which any user can make).
TEST_F(HelperHostileTest, ServesOnlyClientsInItsOwnPidNamespace) {
    const std::string unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare)) GTEST_SKIP() << "unshare is not installed";
    struct Case {
        const char* flags;
        bool served;
    };
    for (const auto& c : {Case{"-Ur", true}, Case{"-pf", false}, Case{"-Urpf", false}}) {
        SCOPED_TRACE(c.flags);
        PeerClient client(unshare, {c.flags, peerExe_, "client", socket_});
        EXPECT_EQ(client.call(json::array({"getVersion"})).reply.has_value(), c.served);
    }
    EXPECT_TRUE(takeCalls().empty());
}

// The client's own user takes its socket, stops it and, from a new user and pid namespace,
// writes a request whose credentials name the client: the kernel names nobody it cannot see
// there, and the bytes under the thief's own name close the connection.
TEST_F(HelperHostileTest, ClosesTheConnectionOnAThiefThatNamesTheClientFromItsOwnNamespaces) {
    auto client = connect();
    ASSERT_EQ(client->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    TestProcess thief(peerExe_, {"steal", std::to_string(client->process().pid())});
    auto lines = thief.readUntil("closed", test::kWait);
    ASSERT_TRUE(lines && lines->size() == 3u);
    EXPECT_NE(json::parse(lines->at(0)), json({{"named", "sent"}}));
    EXPECT_TRUE(helper_->readUntil("@Helper refused bytes from pid", test::kWait));
    EXPECT_TRUE(takeCalls().empty());  // nothing ran for it
    EXPECT_TRUE(client->waitClosed());
}

// Another user's tool hangs with more of that user's commands queued behind it; the app and a
// third user enable their kill switches at the same moment. Both are answered while the tool
// still hangs, and each answer [0] stands for a load of that client's own rules.
TEST_F(HelperHostileTest, AUsersCommandsNeverWaitBehindAnothersAndEachEnableLoadsItsOwnRules) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 60000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    // A slow load: an enable that did not hold the file until its load ended would see the
    // other's rules written over its own.
    test::writeFile(dir_.file("fake.json"),
                    json{{"pfctl -si", {{"hang", true}}}, {load, {{"sleepMs", 200}}}}.dump());
    std::vector<std::unique_ptr<PeerClient>> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(std::make_unique<PeerClient>(
            peerExe_,
            std::vector<std::string>{"client", socket_, "--uid", std::to_string(kNobody)}));
        stalled.back()->sendRaw(json::array({"isAnyFirewallEnabled"}).dump());
    }
    const pid_t hung = toolPid({"pfctl", "-si"});

    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "").value();
    auto app = connect();
    PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody - 1)});
    ASSERT_TRUE(other.call(json::array({"getVersion"})).reply);
    PeerClient::Outcome otherEnabled;
    std::thread otherThread([&] {
        otherEnabled = other.call(json::array({"enableFirewall", otherRules}));
    });
    auto appEnabled = app->call(json::array({"enableFirewall", appRules}));
    otherThread.join();
    EXPECT_EQ(appEnabled.reply, json::array({0}));
    EXPECT_EQ(otherEnabled.reply, json::array({0}));
    EXPECT_EQ(app->call(json::array({"disableFirewall"})).reply, json::array({0}));
    EXPECT_EQ(::kill(hung, 0), 0) << "the other user's tool no longer runs";

    std::multiset<std::string> loaded;
    std::istringstream lines(test::readFile(dir_.file("calls.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        const auto call = json::parse(line);
        if (call.contains("loaded")) loaded.insert(call["loaded"].get<std::string>());
    }
    EXPECT_EQ(loaded, (std::multiset<std::string>{appRules, otherRules}));
}

// The rules lock goes round in turn: another user whose loads hang, with more enables queued
// behind the hanging one, holds the app's enable back for the load in progress only.
TEST_F(HelperHostileTest, AnotherUsersQueuedEnablesWaitBehindTheAppsOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 3000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    test::writeFile(dir_.file("fake.json"),
                    json{{load, {{"hangWhenLoading", "198.18.0.8"}}}}.dump());
    // Checked before the other user's load hangs, so its enable is asked for within that load.
    auto app = connect();
    ASSERT_TRUE(app->call(json::array({"getVersion"})).reply);
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "").value();
    std::vector<std::unique_ptr<PeerClient>> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(std::make_unique<PeerClient>(
            peerExe_,
            std::vector<std::string>{"client", socket_, "--uid", std::to_string(kNobody)}));
        queued.back()->sendRaw(json::array({"enableFirewall", otherRules}).dump());
    }
    toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});  // the first of them hangs

    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    EXPECT_EQ(app->call(json::array({"enableFirewall", appRules})).reply, json::array({0}));

    const auto loads = loadedRules(dir_.file("calls.jsonl"));
    // Once the app's load ends, the other user's next queued load may start and log too.
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(loads.begin(), loads.begin() + 2),
              (std::vector<std::string>{otherRules, appRules}));
}

// The table is machine-wide: a status query that does not find its text tells the caller the
// loaded ruleset only when the caller's own enable loaded it.
TEST_F(HelperHostileTest, AStatusQueryNeverShowsAnotherUsersRules) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "tun7").value();
    std::unique_ptr<PeerClient> other;
    ASSERT_NO_FATAL_FAILURE(loadOtherUsersRules(otherRules, other));
    auto joined = [](const std::vector<std::string>& logs) {
        std::string all;
        for (const auto& line : logs) all += line + "\n";
        return all;
    };

    auto app = connect();
    const auto asked = app->call(json::array({"isVPNFirewallEnabled", "198.18.0.99"}));
    EXPECT_EQ(asked.reply, json::array({1}));
    const std::string appLogs = joined(asked.logs);
    EXPECT_NE(appLogs.find("Address present result: 1"), std::string::npos) << appLogs;
    EXPECT_EQ(appLogs.find("198.18.0.8"), std::string::npos) << appLogs;
    EXPECT_EQ(appLogs.find("tun7"), std::string::npos) << appLogs;

    // The user who loaded them still reads them back.
    const auto own = other->call(json::array({"isVPNFirewallEnabled", "198.18.0.99"}));
    EXPECT_NE(joined(own.logs).find("198.18.0.8"), std::string::npos) << joined(own.logs);
}

// The rules name the user's server and tunnel: root's only, also where they are found open to
// every local user, and in the temporary copies a write the helper was stopped in left behind. A
// folder that holds other files keeps its owner's mode.
TEST_F(HelperHostileTest, TheRulesFileAndItsOwnFolderAreRootsOnly) {
    const std::string folder = dir_.file("anchors");
    const std::string leftOverAtStart = anchorFile() + ".Qx7a2B";
    const std::string leftOverLater = anchorFile() + ".9bZr0c";
    for (const auto& file : {anchorFile(), leftOverAtStart}) {
        test::writeFile(file, "rules open to everyone");
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    startHelper();
    EXPECT_EQ(modeOf(anchorFile()), 0600u);
    EXPECT_EQ(modeOf(leftOverAtStart), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    const std::string rules = platform::xpc::killSwitchRules("198.18.0.7", "tun7").value();
    auto app = connect();
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    test::writeFile(leftOverLater, rules);
    ASSERT_EQ(::chmod(leftOverLater.c_str(), 0644), 0);
    ASSERT_EQ(app->call(json::array({"enableFirewall", rules})).reply, json::array({0}));
    EXPECT_EQ(modeOf(anchorFile()), 0600u);
    EXPECT_EQ(modeOf(leftOverLater), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(app->call(json::array({"disableFirewall"})).reply, json::array({0}));
    EXPECT_EQ(modeOf(anchorFile()), 0600u);

    test::writeFile(folder + "/com.example.rules", "");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(app->call(json::array({"enableFirewall", rules})).reply, json::array({0}));
    EXPECT_EQ(modeOf(anchorFile()), 0600u);
    EXPECT_EQ(modeOf(folder), 0755u);
}

// Sets the immutable attribute on files while it lives: not even root may change their mode.
class Immutable {
  public:
    explicit Immutable(std::vector<std::string> paths) : paths_(std::move(paths)) {
        for (const auto& path : paths_) set_ = set_ && flip(path, true);
    }
    ~Immutable() {
        for (const auto& path : paths_) flip(path, false);
    }
    bool set() const { return set_; }

  private:
    static bool flip(const std::string& path, bool on) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::vector<std::string> paths_;
    bool set_ = true;
};

// When the rules file or its folder cannot be made root's only, the helper says which and why.
TEST_F(HelperHostileTest, SaysSoWhenTheRulesFileOrItsFolderCannotBeMadeRootsOnly) {
    const std::string folder = dir_.file("anchors");
    test::writeFile(anchorFile(), "rules open to everyone");
    ASSERT_EQ(::chmod(anchorFile().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    Immutable immutable({anchorFile(), folder});
    if (!immutable.set()) GTEST_SKIP() << "the file system keeps no immutable attribute here";
    startHelper();  // it mends the modes before it runs
    for (const auto& path : {anchorFile(), folder}) {
        EXPECT_NE(
            helper_->output().find("Cannot make " + path + " root's only: " + std::strerror(EPERM)),
            std::string::npos)
            << helper_->output();
    }
    EXPECT_EQ(modeOf(anchorFile()), 0644u);
    EXPECT_EQ(modeOf(folder), 0755u);
}

// For a user whose rules are not the ones in force, a status query answers "not present"
// without searching the rules: no text it asks for (another user's address or tunnel) is found.
TEST_F(HelperHostileTest, AStatusQuerySearchesOnlyTheRulesItsOwnUserLoaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "tun7").value();
    std::unique_ptr<PeerClient> other;
    ASSERT_NO_FATAL_FAILURE(loadOtherUsersRules(otherRules, other));
    takeCalls();

    auto app = connect();
    for (const std::string text : {"198.18.0.8", "tun7", "198.18"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(app->call(json::array({"isVPNFirewallEnabled", text})).reply, json::array({1}));
        EXPECT_EQ(takeCalls(), (std::vector<std::vector<std::string>>{{"pfctl", "-si"}}));
    }
    EXPECT_EQ(other->call(json::array({"isVPNFirewallEnabled", "198.18.0.8"})).reply,
              json::array({0}));
}

// Another user's load hangs: the status queries of the user whose rules it replaces and of a
// third user are answered while it still hangs.
TEST_F(HelperHostileTest, NoStatusQueryWaitsForAnotherUsersLoad) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 60000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"stdout", "Status: Enabled\n"}}},
                                                 {"pfctl -sr", {{"stdout", appRules}}},
                                                 {load, {{"hangWhenLoading", "198.18.0.8"}}}}
                                                .dump());
    auto app = connect();
    ASSERT_EQ(app->call(json::array({"enableFirewall", appRules})).reply, json::array({0}));
    ASSERT_EQ(app->call(json::array({"isVPNFirewallEnabled", "198.18.0.7"})).reply,
              json::array({0}));
    takeCalls();
    PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody)});
    other.sendRaw(
        json::array({"enableFirewall", platform::xpc::killSwitchRules("198.18.0.8", "").value()})
            .dump());
    const pid_t hung = toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});

    // Its rules are being replaced: no longer the ones in force.
    EXPECT_EQ(app->call(json::array({"isVPNFirewallEnabled", "198.18.0.7"})).reply,
              json::array({1}));
    PeerClient third(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody - 1)});
    EXPECT_EQ(third.call(json::array({"isVPNFirewallEnabled", "198.18.0.8"})).reply,
              json::array({1}));
    EXPECT_EQ(third.call(json::array({"isAnyFirewallEnabled"})).reply, json::array({0}));
    EXPECT_EQ(::kill(hung, 0), 0) << "the other user's load no longer hangs";
    ::kill(hung, SIGKILL);
}

// Clients that sent a command and went before it ran: one whose disable waited in its user's
// lane behind that user's hanging load, one whose enable waited for its turn at the rules. The
// load in progress ends; the gone client's enable never runs, and the app's enable waits for
// that one load only. The disable still runs: it gives that user's traffic back.
TEST_F(HelperHostileTest, TheQueuedWorkOfAClientThatHasGoneIsDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 60000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    test::writeFile(
        dir_.file("fake.json"),
        json{{"pfctl -si", {{"hang", true}}}, {load, {{"hangWhenLoading", "198.18.0.8"}}}}.dump());
    auto rulesFor = [](const std::string& address) {
        return platform::xpc::killSwitchRules(address, "").value();
    };
    auto client = [&](uid_t uid) {
        return std::make_unique<PeerClient>(
            peerExe_, std::vector<std::string>{"client", socket_, "--uid", std::to_string(uid)});
    };
    // Sent, and taken up by the helper: it logs the command's own line.
    auto send = [](PeerClient& from, const json& command, const std::string& logged) {
        from.sendRaw(command.dump());
        ASSERT_TRUE(from.process().readUntil("\"" + logged + "\"", test::kWait));
    };
    auto app = connect();
    ASSERT_TRUE(app->call(json::array({"getVersion"})).reply);
    auto hanging = client(kNobody);
    send(*hanging, json::array({"enableFirewall", rulesFor("198.18.0.8")}), "enableFirewall");
    const pid_t hungLoad = toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});
    auto queued = client(kNobody);
    queued->sendRaw(json::array({"disableFirewall"}).dump());
    ASSERT_TRUE(queued->process().readUntil("disableFirewall", test::kWait));

    // This one's lane takes its enable up as soon as the query ahead of it has ended.
    auto query = client(kNobody - 1);
    send(*query, json::array({"isAnyFirewallEnabled"}), "anyFirewallEnabled");
    const pid_t hungQuery = toolPid({"pfctl", "-si"});
    auto waiting = client(kNobody - 1);
    send(*waiting, json::array({"enableFirewall", rulesFor("198.18.0.10")}), "enableFirewall");
    ::kill(hungQuery, SIGKILL);
    ASSERT_TRUE(query->process().readUntil("\"reply\"", test::kWait));
    queued.reset();  // killed, and their ends of the connections closed
    waiting.reset();

    send(*app, json::array({"enableFirewall", rulesFor("198.18.0.7")}), "enableFirewall");
    ::kill(hungLoad, SIGKILL);
    const auto replied = app->process().readUntil("\"reply\"", test::kWait);
    ASSERT_TRUE(replied);
    EXPECT_EQ(json::parse(replied->back())["reply"], json::array({0}));
    // Each lane has run what the gone clients had queued.
    EXPECT_TRUE(client(kNobody)->call(json::array({"disableFirewall"})).reply);
    EXPECT_TRUE(client(kNobody - 1)->call(json::array({"disableFirewall"})).reply);

    EXPECT_EQ(loadedRules(dir_.file("calls.jsonl")),
              (std::vector<std::string>{rulesFor("198.18.0.8"), rulesFor("198.18.0.7")}));
    const auto calls = takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"pfctl", "-d"}), 3);
}

// The app waits for the helper's answer as long as the helper may take with its defaults: an
// enable held back by another user's load that hangs until its tool time-out, whose own load is
// slow (longer than 3 s, as on a busy machine), is still answered within the app's wait, by a
// load of the app's own rules.
TEST_F(HelperHostileTest, TheAppWaitsForAnEnableAsLongAsTheHelperMayTake) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", HelperSettings{}.toolTimeout.count()}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    test::writeFile(dir_.file("fake.json"),
                    json{{load, {{"hangWhenLoading", "198.18.0.8"}, {"sleepMs", 5000}}}}.dump());
    const std::string appWait = std::to_string(sdk::SdkTimings{}.helperTimeout.count());
    PeerClient app(peerExe_, {"client", socket_, "--wait", appWait});
    ASSERT_TRUE(app.call(json::array({"getVersion"})).reply);
    PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody)});
    other.sendRaw(
        json::array({"enableFirewall", platform::xpc::killSwitchRules("198.18.0.8", "").value()})
            .dump());
    toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});

    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    EXPECT_EQ(app.call(json::array({"enableFirewall", appRules})).reply, json::array({0}));
    EXPECT_EQ(loadedRules(dir_.file("calls.jsonl")),
              (std::vector<std::string>{platform::xpc::killSwitchRules("198.18.0.8", "").value(),
                                        appRules}));
}

// The app's enable waits for its turn behind another user's hanging load and then loads slowly,
// and two status queries of the app's hang behind it; the app's disable, queued behind them in
// its user's lane, finds its time up when its turn comes, and it takes a while (a busy machine).
// It still runs, after the app's load, whether the app waits for its answer or has quit: the
// rules never stay loaded behind the app.
TEST_F(HelperHostileTest, ADisableQueuedBehindItsUsersSlowEnableAlwaysRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    letOtherUsersIn();
    const std::string load = loadCommand();
    test::writeFile(dir_.file("fake.json"),
                    json{{load, {{"hangWhenLoading", "198.18.0.8"}, {"sleepMs", 1000}}},
                         {"pfctl -si", {{"hang", true}}},
                         {"pfctl -d", {{"sleepMs", 1500}}}}
                        .dump());
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "").value();
    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    for (const bool appQuits : {false, true}) {
        SCOPED_TRACE(appQuits ? "the app has quit" : "the app waits for the answer");
        startHelper({{"toolTimeoutMs", 3000}, {"turnTimeoutMs", 4000}});
        test::OutputDrain drain(*helper_);
        takeCalls();
        // The app's connections are checked first, so that its commands are read together.
        std::vector<std::unique_ptr<PeerClient>> app;
        for (int i = 0; i < 4; ++i) {
            app.push_back(connect());
            ASSERT_TRUE(app.back()->call(json::array({"getVersion"})).reply);
        }
        PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody)});
        other.sendRaw(json::array({"enableFirewall", otherRules}).dump());
        toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});
        const std::pair<json, std::string> commands[] = {
            {json::array({"enableFirewall", appRules}), "\"enableFirewall\""},
            {json::array({"isAnyFirewallEnabled"}), "\"anyFirewallEnabled\""},
            {json::array({"isAnyFirewallEnabled"}), "\"anyFirewallEnabled\""},
            {json::array({"disableFirewall"}), "disableFirewall"}};
        for (std::size_t i = 0; i < app.size(); ++i) {
            app[i]->sendRaw(commands[i].first.dump());
            ASSERT_TRUE(app[i]->process().readUntil(commands[i].second, test::kWait));
        }
        if (appQuits) {
            app.clear();  // killed, and their ends of the connections closed
            toolPid({"pfctl", "-d"});
        } else {
            const auto replied = app.back()->process().readUntil("\"reply\"", test::kWait);
            ASSERT_TRUE(replied);
            EXPECT_EQ(json::parse(replied->back())["reply"], json::array({0}));
        }
        std::vector<std::vector<std::string>> calls;
        std::istringstream lines(test::readFile(dir_.file("calls.jsonl")));
        for (std::string line; std::getline(lines, line);) {
            auto call = json::parse(line);
            calls.push_back({call["tool"].get<std::string>(), call.value("loaded", "")});
            for (const auto& a : call["args"]) calls.back().push_back(a.get<std::string>());
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), (std::vector<std::string>{"pfctl", "", "-d"}));
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [&](const auto& call) { return call[1] == appRules; }),
                  appQuits ? 0 : 1);
    }
}

// A client that shuts its sending side once its command is sent still reads the answer: the
// command runs and is answered, also after waiting for another user's hanging load.
TEST_F(HelperHostileTest, AClientThatHalfClosesAfterItsCommandGetsItsAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 60000}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    const std::string load = loadCommand();
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"stdout", "Status: Enabled\n"}}},
                                                 {load, {{"hangWhenLoading", "198.18.0.8"}}}}
                                                .dump());
    PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody)});
    other.sendRaw(
        json::array({"enableFirewall", platform::xpc::killSwitchRules("198.18.0.8", "").value()})
            .dump());
    const pid_t hung = toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});
    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    struct Case {
        json command;
        std::string logged;
        json reply;
    };
    const Case cases[] = {
        {json::array({"enableFirewall", appRules}), "\"enableFirewall\"", json::array({0})},
        {json::array({"isAnyFirewallEnabled"}), "\"anyFirewallEnabled\"", json::array({0})},
        {json::array({"disableFirewall"}), "disableFirewall", json::array({0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0].get<std::string>());
        auto app = connect();
        ASSERT_TRUE(app->call(json::array({"getVersion"})).reply);
        app->sendRaw(json{{"halfclose", c.command}}.dump());
        ASSERT_TRUE(app->process().readUntil(c.logged, test::kWait));
        if (c.command[0] == "enableFirewall") ::kill(hung, SIGKILL);  // its turn comes
        const auto lines = app->process().readUntil("\"closed\"", test::kWait);
        ASSERT_TRUE(lines);
        std::optional<json> reply;
        for (const auto& line : *lines) {
            const auto parsed = json::parse(line);
            if (parsed.contains("reply")) reply = parsed["reply"];
        }
        EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(loadedRules(dir_.file("calls.jsonl")),
              (std::vector<std::string>{platform::xpc::killSwitchRules("198.18.0.8", "").value(),
                                        appRules}));
}

// Another user's load hangs: the app's enable whose turn does not come within the turn bound
// answers -1, loads nothing then or later, and the log names whose enable it was.
TEST_F(HelperHostileTest, AnEnableWithoutATurnInTimeIsLoggedWithItsUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"toolTimeoutMs", 60000}, {"turnTimeoutMs", 1000}});
    letOtherUsersIn();
    const std::string load = loadCommand();
    test::writeFile(dir_.file("fake.json"),
                    json{{load, {{"hangWhenLoading", "198.18.0.8"}}}}.dump());
    const std::string otherRules = platform::xpc::killSwitchRules("198.18.0.8", "").value();
    PeerClient other(peerExe_, {"client", socket_, "--uid", std::to_string(kNobody)});
    other.sendRaw(json::array({"enableFirewall", otherRules}).dump());
    const pid_t hung = toolPid({"pfctl", "-Fa", "-f", anchorFile(), "-e"});

    auto app = connect();
    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    EXPECT_EQ(app->call(json::array({"enableFirewall", appRules})).reply, json::array({-1}));
    EXPECT_TRUE(helper_->readUntil(
        "enableFirewall: no turn at the rules in time for uid " + std::to_string(::geteuid()),
        test::kWait));
    ::kill(hung, SIGKILL);
    EXPECT_EQ(app->call(json::array({"disableFirewall"})).reply, json::array({0}));
    EXPECT_EQ(loadedRules(dir_.file("calls.jsonl")), std::vector<std::string>{otherRules});
}

// An enable whose turn has not come within the turn bound of its read answers -1 and loads
// nothing, then or later. Here three hanging queries of the app's own user hold its lane for
// three tool time-outs.
TEST_F(HelperHostileTest, AnEnableThatCannotLoadInTimeAnswersAndNeverLoads) {
    startHelper({{"toolTimeoutMs", 1000}, {"turnTimeoutMs", 1000}});
    test::OutputDrain drain(*helper_);
    test::writeFile(dir_.file("fake.json"), json{{"pfctl -si", {{"hang", true}}}}.dump());
    std::vector<std::unique_ptr<PeerClient>> queries;
    for (int i = 0; i < 3; ++i) {
        queries.push_back(connect());
        ASSERT_TRUE(queries.back()->call(json::array({"getVersion"})).reply);
    }
    auto app = connect();
    ASSERT_TRUE(app->call(json::array({"getVersion"})).reply);
    for (auto& query : queries) {
        query->sendRaw(json::array({"isAnyFirewallEnabled"}).dump());
        ASSERT_TRUE(query->process().readUntil("\"anyFirewallEnabled\"", test::kWait));
    }

    const std::string appRules = platform::xpc::killSwitchRules("198.18.0.7", "").value();
    EXPECT_EQ(app->call(json::array({"enableFirewall", appRules})).reply, json::array({-1}));
    // The lane has moved on past it.
    EXPECT_TRUE(app->call(json::array({"disableFirewall"})).reply);
    EXPECT_TRUE(loadedRules(dir_.file("calls.jsonl")).empty());
}

// Four other users each at the per-user cap fill the helper; a fifth user's first connection
// still gets in, by closing the oldest idle connection of a user holding the most.
TEST_F(HelperHostileTest, ANewUsersFirstConnectionGetsInWhenOthersFillTheHelper) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
    startHelper({{"maxConnectionsPerUid", 3}, {"maxConnections", 11}});
    letOtherUsersIn();
    test::OutputDrain drain(*helper_);
    std::vector<std::unique_ptr<TestProcess>> holders;
    for (const auto& [uid, count] : std::vector<std::pair<uid_t, int>>{
             {kNobody, 3}, {kNobody - 1, 3}, {kNobody - 2, 3}, {kNobody - 3, 2}}) {
        holders.push_back(std::make_unique<TestProcess>(
            peerExe_, std::vector<std::string>{"hold", socket_, std::to_string(count), "--uid",
                                               std::to_string(uid)}));
        ASSERT_TRUE(holders.back()->readUntil("connected", test::kWait));
    }
    auto openHeld = [&] {
        int open = 0;
        for (auto& holder : holders) {
            holder->writeLine("count");
            open += json::parse(holder->readLine(test::kWait).value_or("{}")).value("open", 0);
        }
        return open;
    };
    EXPECT_EQ(openHeld(), 11);

    auto app = connect();
    EXPECT_EQ(app->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    EXPECT_EQ(openHeld(), 10);
    // A user who already holds connections gets no such room.
    auto more = std::make_unique<TestProcess>(
        peerExe_,
        std::vector<std::string>{"hold", socket_, "1", "--uid", std::to_string(kNobody - 3)});
    ASSERT_TRUE(more->readUntil("connected", test::kWait));
    std::optional<json> extra;
    const auto deadline = Clock::now() + test::kWait;
    do {
        more->writeLine("count");
        extra = json::parse(more->readLine(test::kWait).value_or("{}"));
    } while (*extra != json({{"open", 0}}) && Clock::now() < deadline);
    EXPECT_EQ(*extra, json({{"open", 0}}));
}

TEST_F(HelperHostileTest, ThePidFallBackServesOnlyTheProcessHoldingTheSocket) {
    startHelper({{"forcePidfdFallback", true}});
    auto direct = connect();
    EXPECT_EQ(direct->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
    // Stopped, the daemon looks at the connection only after the connecting process has let
    // go of it.
    ::kill(helper_->pid(), SIGSTOP);
    PeerClient handedOff(peerExe_, {"client", socket_, "--handoff"});
    const bool handed = handedOff.process().readUntil("handedOff", test::kWait).has_value();
    ::kill(helper_->pid(), SIGCONT);
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handedOff.call(json::array({"getVersion"})).reply);
    EXPECT_EQ(direct->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
}

TEST_F(HelperHostileTest, ServesAClientThatComesJustAfterTheLastOneLeftAndThenEnds) {
    auto first = connect();
    ASSERT_TRUE(first->call(json::array({"getVersion"})).reply);
    first->quit();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto second = connect();
    // Served across several slices, and the daemon stays while it is connected.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(second->call(json::array({"getVersion"})).reply, json::array({"1.0.0"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_FALSE(helper_->waitExit(std::chrono::milliseconds(0)));
    second->quit();
    EXPECT_EQ(helper_->waitExit(test::kWait), 0);
}

TEST_F(HelperHostileTest, EndsAfterSeeingOnlyRefusedClients) {
    auto foreign = connect(foreignPeerExe_);
    foreign->sendRaw(json::array({"getVersion"}).dump());
    EXPECT_TRUE(foreign->waitClosed());
    foreign->quit();
    EXPECT_EQ(helper_->waitExit(test::kWait), 0);
}

}  // namespace
}  // namespace qox::helper
