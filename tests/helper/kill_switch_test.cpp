// The kill switch for real: nftables rules loaded by the daemon through qox-pfctl, inside two
// network namespaces this test creates (never the host's network) joined by a veth pair.
#include "helper/child_process.h"
#include "helper_harness.h"
#include "platform/xpc/kill_switch_rules.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace qox::helper {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::PeerClient;
using test::TestProcess;

const std::string kIp = "/usr/sbin/ip";
const std::string kAllowed = "10.213.0.2";
const std::string kBlocked = "10.213.0.3";
const std::string kPort = "7000";

class KillSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists(kIp) || !fs::exists("/usr/sbin/nft")) {
            GTEST_SKIP() << "needs root, ip and nft to make network namespaces";
        }
        const std::string id = std::to_string(::getpid());
        client_ = "qoxksa" + id;
        server_ = "qoxksb" + id;
        if (runAndWait(kIp, {"netns", "add", client_}) != 0) {
            GTEST_SKIP() << "network namespaces cannot be made here";
        }
        made_.push_back(client_);
        ASSERT_EQ(runAndWait(kIp, {"netns", "add", server_}), 0);
        made_.push_back(server_);
        // The veth pair is created inside the namespaces, never in the host's.
        const std::vector<std::vector<std::string>> setup = {
            {"-n", client_, "link", "add", "qa" + id, "type", "veth", "peer", "name", "qb" + id,
             "netns", server_},
            {"-n", client_, "addr", "add", "10.213.0.1/24", "dev", "qa" + id},
            {"-n", server_, "addr", "add", kAllowed + "/24", "dev", "qb" + id},
            {"-n", server_, "addr", "add", kBlocked + "/24", "dev", "qb" + id},
            {"-n", client_, "link", "set", "lo", "up"},
            {"-n", server_, "link", "set", "lo", "up"},
            {"-n", client_, "link", "set", "qa" + id, "up"},
            {"-n", server_, "link", "set", "qb" + id, "up"},
        };
        for (const auto& step : setup) ASSERT_EQ(runAndWait(kIp, step), 0) << step[3];
    }

    void TearDown() override {
        listeners_.reset();
        for (const auto& name : made_) runAndWait(kIp, {"netns", "del", name});
    }

    std::vector<std::string> inNamespace(const std::string& ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"netns", "exec", ns});
        return args;
    }

    int probe(const std::string& address) {
        return runAndWait(kIp, inNamespace(client_, {QOX_PEER_EXE, "probe", address, kPort}));
    }

    test::TempDir dir_;
    std::string client_, server_;
    std::vector<std::string> made_;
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
        kIp, inNamespace(server_, {QOX_PEER_EXE, "serve", kAllowed, kPort, kBlocked, kPort}));
    ASSERT_TRUE(listeners_->readUntil("ready", test::kWait));
    EXPECT_EQ(probe(kAllowed), 0);
    EXPECT_EQ(probe(kBlocked), 0);

    TestProcess helper(kIp, inNamespace(client_, {helperExe, "--listen", socket, "--pfctl",
                                                  QOX_PFCTL_EXE, "--anchor-dir", dir_.path()}));
    ASSERT_TRUE(helper.readUntil("@Helper run", test::kWait));
    PeerClient client(kIp, inNamespace(client_, {peerExe, "client", socket}));

    // Somebody else's table, which nothing of ours may touch.
    const std::string nft = "/usr/sbin/nft";
    ASSERT_EQ(runAndWait(kIp, inNamespace(client_, {nft, "add", "table", "ip", "other"})), 0);
    EXPECT_EQ(client.call(json::array({"enableFirewall", "table ip other { }\n"})).reply,
              json::array({1}));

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
    EXPECT_EQ(runAndWait(kIp, inNamespace(client_, {nft, "list", "table", "ip", "other"})), 0);
}

}  // namespace
}  // namespace qox::helper
