// The kill switch for real: nftables rules loaded by the daemon through qox-pfctl, inside two
// network namespaces this test creates (never the host's network) joined by a veth pair.
#include "helper/child_process.h"
#include "helper_harness.h"
#include "namespace_pair.h"
#include "platform/xpc/kill_switch_rules.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace qox::helper {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::inNamespace;
using test::kIp;
using test::NamespacePair;
using test::PeerClient;
using test::TestProcess;

const std::string kAllowed = "10.213.0.2";
const std::string kBlocked = "10.213.0.3";
const std::string kPort = "7000";

class KillSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        network_.make("qoxks", "q", "10.213.0.1", {kAllowed, kBlocked});
        if (IsSkipped() || HasFatalFailure()) return;
    }

    void TearDown() override {
        listeners_.reset();
        network_.remove();
    }

    int probe(const std::string& address) {
        return runAndWait(kIp,
                          inNamespace(network_.client, {QOX_PEER_EXE, "probe", address, kPort}));
    }

    test::TempDir dir_;
    NamespacePair network_;
    std::unique_ptr<TestProcess> listeners_;
};

TEST_F(KillSwitchTest, BlocksEverythingButTheServerUntilDisabled) {
    const auto identity = signing::issueSigningIdentity(
        signing::makeCertificateAuthority("Qox Test Root"), "Qox Test Signer");
    const auto helperExe = test::copySignedHelper(dir_.path(), identity);
    const auto peerExe = test::copyExecutable(QOX_PEER_EXE, dir_.path(), "helper_peer");
    test::signCopy(peerExe, identity);
    const auto socket = dir_.file("helper.sock");

    listeners_ = std::make_unique<TestProcess>(
        kIp,
        inNamespace(network_.server, {QOX_PEER_EXE, "serve", kAllowed, kPort, kBlocked, kPort}));
    ASSERT_TRUE(listeners_->readUntil("ready", test::kWait));
    EXPECT_EQ(probe(kAllowed), 0);
    EXPECT_EQ(probe(kBlocked), 0);

    TestProcess helper(
        kIp, inNamespace(network_.client, {helperExe, "--listen", socket, "--pfctl", QOX_PFCTL_EXE,
                                           "--anchor-dir", dir_.path()}));
    ASSERT_TRUE(helper.readUntil("@Helper run", test::kWait));
    PeerClient client(kIp, inNamespace(network_.client, {peerExe, "client", socket}));

    // Somebody else's table, which nothing of ours may touch.
    const std::string nft = "/usr/sbin/nft";
    ASSERT_EQ(runAndWait(kIp, inNamespace(network_.client, {nft, "add", "table", "ip", "other"})),
              0);
    EXPECT_EQ(client.call(json::array({"enableFirewall", "table ip other { }\n"})).reply,
              json::array({-1}));

    const auto rules = platform::xpc::killSwitchRules(kAllowed, "");
    ASSERT_TRUE(rules);
    EXPECT_EQ(client.call(json::array({"enableFirewall", rules.value()})).reply, json::array({0}));
    EXPECT_EQ(client.call(json::array({"isVPNFirewallEnabled", kAllowed})).reply, json::array({0}));
    EXPECT_EQ(probe(kAllowed), 0);
    EXPECT_NE(probe(kBlocked), 0);

    EXPECT_EQ(client.call(json::array({"disableFirewall"})).reply, json::array({0}));
    EXPECT_EQ(client.call(json::array({"isAnyFirewallEnabled"})).reply, json::array({1}));
    EXPECT_EQ(probe(kAllowed), 0);
    EXPECT_EQ(probe(kBlocked), 0);
    EXPECT_EQ(runAndWait(kIp, inNamespace(network_.client, {nft, "list", "table", "ip", "other"})),
              0);
}

}  // namespace
}  // namespace qox::helper
