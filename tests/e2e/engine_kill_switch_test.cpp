// The kill switch for real: the engine (in a signed copy of the driver program) connects with the
// kill switch on; the helper loads its nftables rules through qox-pfctl inside a network
// namespace this test makes (never the host's), and probes from that namespace show what gets
// through. The VPN server of the inventory is the namespace's allowed address.
#include "helper/child_process.h"
#include "helper_harness.h"
#include "namespace_pair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <filesystem>
#include <thread>

namespace qox::engine {
namespace {

namespace fs = std::filesystem;
using helper::runAndWait;
using helper::test::inNamespace;
using helper::test::kIp;
using helper::test::NamespacePair;
using helper::test::TestProcess;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kAllowed = "10.214.0.2";
const std::string kBlocked = "10.214.0.3";
const std::string kPort = "7000";

class EngineKillSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        network_.make("qoxek", "e", "10.214.0.1", {kAllowed, kBlocked});
        if (IsSkipped() || HasFatalFailure()) return;

        listeners_ = std::make_unique<TestProcess>(
            kIp, inNamespace(network_.server,
                             {QOX_PEER_EXE, "serve", kAllowed, kPort, kBlocked, kPort}));
        ASSERT_TRUE(listeners_->readUntil("ready", helper::test::kWait));

        const auto identity = signing::issueSigningIdentity(
            signing::makeCertificateAuthority("Qox Test Root"), "Qox Test Signer");
        const auto helperExe = helper::test::copySignedHelper(dir_.path(), identity);
        driver_ = helper::test::copyExecutable(QOX_DRIVER_EXE, dir_.path(), "QoxVPN");
        helper::test::signCopy(driver_, identity);
        socket_ = dir_.file("helper.sock");
        helper_ = std::make_unique<TestProcess>(
            kIp, inNamespace(network_.client, {helperExe, "--listen", socket_, "--pfctl",
                                               QOX_PFCTL_EXE, "--anchor-dir", dir_.path()}));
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
        network_.remove();
    }

    bool answers(const std::string& address) {
        return runAndWait(
                   kIp, inNamespace(network_.client, {QOX_PEER_EXE, "probe", address, kPort})) == 0;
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
    std::string driver_, socket_, inventory_;
    NamespacePair network_;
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
