// The kill switch for real: the engine (in a signed copy of the driver program) connects with the
// kill switch on; the helper loads its nftables rules through qox-pfctl inside a network
// namespace this test makes (never the host's), and probes from that namespace show what gets
// through. The VPN server of the inventory is the namespace's allowed address.
#include "helper/child_process.h"
#include "helper_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <thread>

namespace qox::engine {
namespace {

namespace fs = std::filesystem;
using helper::runAndWait;
using helper::test::TestProcess;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kIp = "/usr/sbin/ip";
const std::string kAllowed = "10.214.0.2";
const std::string kBlocked = "10.214.0.3";
const std::string kPort = "7000";

class EngineKillSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists(kIp) || !fs::exists("/usr/sbin/nft")) {
            GTEST_SKIP() << "needs root, ip and nft to make network namespaces";
        }
        const std::string id = std::to_string(::getpid());
        client_ = "qoxeka" + id;
        server_ = "qoxekb" + id;
        if (runAndWait(kIp, {"netns", "add", client_}) != 0) {
            GTEST_SKIP() << "network namespaces cannot be made here";
        }
        made_.push_back(client_);
        ASSERT_EQ(runAndWait(kIp, {"netns", "add", server_}), 0);
        made_.push_back(server_);
        const std::vector<std::vector<std::string>> setup = {
            {"-n", client_, "link", "add", "ea" + id, "type", "veth", "peer", "name", "eb" + id,
             "netns", server_},
            {"-n", client_, "addr", "add", "10.214.0.1/24", "dev", "ea" + id},
            {"-n", server_, "addr", "add", kAllowed + "/24", "dev", "eb" + id},
            {"-n", server_, "addr", "add", kBlocked + "/24", "dev", "eb" + id},
            {"-n", client_, "link", "set", "lo", "up"},
            {"-n", server_, "link", "set", "lo", "up"},
            {"-n", client_, "link", "set", "ea" + id, "up"},
            {"-n", server_, "link", "set", "eb" + id, "up"},
        };
        for (const auto& step : setup) ASSERT_EQ(runAndWait(kIp, step), 0) << step[3];

        listeners_ = std::make_unique<TestProcess>(
            kIp, inNamespace(server_, {QOX_PEER_EXE, "serve", kAllowed, kPort, kBlocked, kPort}));
        ASSERT_TRUE(listeners_->readUntil("ready", helper::test::kWait));

        const auto identity = signing::issueSigningIdentity(
            signing::makeCertificateAuthority("Qox Test Root"), "Qox Test Signer");
        const auto helperExe = helper::test::copySignedHelper(dir_.path(), identity);
        driver_ = helper::test::copyExecutable(QOX_DRIVER_EXE, dir_.path(), "QoxVPN");
        helper::test::signCopy(driver_, identity);
        socket_ = dir_.file("helper.sock");
        helper_ = std::make_unique<TestProcess>(
            kIp, inNamespace(client_, {helperExe, "--listen", socket_, "--pfctl", QOX_PFCTL_EXE,
                                       "--anchor-dir", dir_.path()}));
        ASSERT_TRUE(helper_->readUntil("@Helper run", helper::test::kWait));

        const json dataCenter = {
            {"id", 1}, {"ip", kAllowed}, {"latency", 0}, {"host_name", "qx1.test"}};
        const json city = {{"id", 1},
                           {"name", "Testcity"},
                           {"country_code", "QX"},
                           {"latency", 0},
                           {"data_centers", json::array({dataCenter})}};
        const json country = {{"code", "QX"},
                              {"name", "Testland"},
                              {"is_virtual", false},
                              {"latency", 0},
                              {"cities", json::array({city})}};
        inventory_ = dir_.file("inventory.json");
        helper::test::writeFile(inventory_, json{{"countries", json::array({country})}}.dump());
    }

    void TearDown() override {
        helper_.reset();
        listeners_.reset();
        for (const auto& name : made_) runAndWait(kIp, {"netns", "del", name});
    }

    std::vector<std::string> inNamespace(const std::string& ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"netns", "exec", ns});
        return args;
    }

    bool answers(const std::string& address) {
        return runAndWait(kIp, inNamespace(client_, {QOX_PEER_EXE, "probe", address, kPort})) == 0;
    }
    // Waits (bounded) for the firewall to reach the expected state for the blocked address.
    bool blockedBecomes(bool blocked) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (answers(kBlocked) != blocked) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::unique_ptr<TestProcess> driver(const json& plan, bool autoReconnect) {
        const auto state = dir_.file("state" + std::to_string(++drivers_));
        fs::create_directories(state);
        auto process = std::make_unique<TestProcess>(
            driver_, std::vector<std::string>{socket_, inventory_, state, plan.dump(), "1",
                                              autoReconnect ? "1" : "0"});
        EXPECT_TRUE(process->readUntil("ready", helper::test::kWait));
        return process;
    }

    helper::test::TempDir dir_;
    std::string client_, server_, driver_, socket_, inventory_;
    std::vector<std::string> made_;
    int drivers_ = 0;
    std::unique_ptr<TestProcess> listeners_;
    std::unique_ptr<TestProcess> helper_;
};

TEST_F(EngineKillSwitchTest, BlocksAfterConnectingAndReleasesOnDisconnect) {
    EXPECT_TRUE(answers(kAllowed));
    EXPECT_TRUE(answers(kBlocked));
    auto app = driver(json::object(), true);

    // Connected with the kill switch on: a second later only the VPN server answers.
    app->writeLine("connect");
    ASSERT_TRUE(app->readUntil("state 0 0", helper::test::kWait));
    ASSERT_TRUE(blockedBecomes(true));
    EXPECT_TRUE(answers(kAllowed));

    // The user disconnects: everything answers again.
    app->writeLine("disconnect");
    ASSERT_TRUE(app->readUntil("state 3 0", helper::test::kWait));
    ASSERT_TRUE(blockedBecomes(false));
    EXPECT_TRUE(answers(kAllowed));

    // Disconnected within the second: the pending enable never blocks the network afterwards.
    app->writeLine("connect");
    ASSERT_TRUE(app->readUntil("state 0 0", helper::test::kWait));
    app->writeLine("disconnect");
    ASSERT_TRUE(app->readUntil("state 3 0", helper::test::kWait));
    std::this_thread::sleep_for(1500ms);  // past the moment the enable would have run
    EXPECT_TRUE(answers(kBlocked));
    app->writeLine("quit");
}

TEST_F(EngineKillSwitchTest, ADropWithoutReconnectKeepsBlockingAndSaysSo) {
    auto app = driver({{"drop_after_ms", 1600}, {"disconnection_type", 0}}, false);
    app->writeLine("connect");
    ASSERT_TRUE(app->readUntil("state 0 0", helper::test::kWait));
    ASSERT_TRUE(blockedBecomes(true));
    // The drop: Disconnected, then UnableToConnect without an error; the rules stay.
    const auto lines = app->readUntil("state 5 0", helper::test::kWait);
    ASSERT_TRUE(lines);
    EXPECT_NE(std::find(lines->begin(), lines->end(), "state 3 0"), lines->end());
    EXPECT_FALSE(answers(kBlocked));
    EXPECT_TRUE(answers(kAllowed));
    app->writeLine("quit");
}

}  // namespace
}  // namespace qox::engine
