/*
 * Runs the system extension manager with configured approval texts such as "ask" or "fail:4" and
 * checks its callbacks, its states and what it keeps on disk. Managers made within one test share
 * a state file and an event log, so destroying one and making another imitates the next run of the
 * app. Callbacks arrive on another thread, which is why the tests wait on the log before they look
 * at results.
 */
#include "sdk/system_extension_manager.h"

#include "sdk_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qox::sdk {
namespace {

using testing::EventLog;
// The case table below spells this identifier out in its expected texts, so both must change
// together.
constexpr const char* kOpenVpn = "com.qox.vpn.openvpn-tunnel";
constexpr const char* kWireGuard = "com.qox.vpn.wireguard-tunnel";

class RecordingExtensionDelegate : public SystemExtensionManagerDelegate {
  public:
    explicit RecordingExtensionDelegate(EventLog& log) : log_(log) {}
    void extensionNeedsUserApproval(const std::string& id) override { log_.add("approval " + id); }
    void extensionRequestFailed(const std::string& id, const Error& error) override {
        log_.add("failed " + id + " " + std::to_string(error.code));
    }
    void extensionRequestCompleted(const std::string& id, ExtensionRequestResult result) override {
        // The result is logged as its number: in the cases below 0 goes with an activated
        // extension and 1 with a required reboot.
        log_.add("completed " + id + " " + std::to_string(static_cast<int>(result)));
    }

  private:
    EventLog& log_;
};

class SystemExtensionManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::makeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<SystemExtensionManager> make(const std::string& approval) {
        // The approval text must be valid here, since its parsed value is taken without a check.
        auto manager = std::make_unique<SystemExtensionManager>(
            stateFile(), ExtensionApproval::parse(approval).value(),
            std::vector<std::string>{kOpenVpn, kWireGuard}, SdkTimings::immediate());
        manager->setDelegate(delegate_);
        return manager;
    }
    std::string stateFile() const { return (dir_ / "extensions.json").string(); }

    std::filesystem::path dir_;
    EventLog log_;
    std::shared_ptr<RecordingExtensionDelegate> delegate_ =
        std::make_shared<RecordingExtensionDelegate>(log_);
};

TEST_F(SystemExtensionManagerTest, ConfiguredApprovalDecidesTheCallbacks) {
    using State = SystemExtensionManager::State;
    const struct {
        const char* approval;
        std::vector<std::string> events;
        State state;
    } cases[] = {
        {"approve", {"completed com.qox.vpn.openvpn-tunnel 0"}, State::Activated},
        {"ask-then-approve",
         {"approval com.qox.vpn.openvpn-tunnel", "completed com.qox.vpn.openvpn-tunnel 0"},
         State::Activated},
        {"ask", {"approval com.qox.vpn.openvpn-tunnel"}, State::AwaitingApproval},
        {"reboot", {"completed com.qox.vpn.openvpn-tunnel 1"}, State::RebootRequired},
        {"fail:4", {"failed com.qox.vpn.openvpn-tunnel 4"}, State::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.approval);
        // Each case needs a clean start: an activation remembered from the case before would
        // otherwise decide the outcome.
        std::filesystem::remove(stateFile());
        log_.clear();
        auto manager = make(c.approval);
        manager->activate(kOpenVpn);
        ASSERT_TRUE(
            log_.waitUntil([&](const auto& events) { return events.size() >= c.events.size(); }));
        // The wait ends once enough events are there, so a surplus one could still be queued.
        // Destroying the manager first brings it into the log, where the exact comparison finds
        // it.
        manager.reset();  // runs what is queued
        EXPECT_EQ(log_.events(), c.events);
        // A new manager reads the state from the file, so this also proves that waiting, failed
        // and reboot states are saved, not just activated ones.
        EXPECT_EQ(make(c.approval)->state(kOpenVpn), c.state);
        for (auto thread : log_.threads()) {
            EXPECT_NE(thread, std::this_thread::get_id());
        }
    }
}

TEST_F(SystemExtensionManagerTest, ApprovalIsKeptBetweenRuns) {
    {
        auto manager = make("ask");
        manager->activateAll();
        ASSERT_TRUE(log_.waitFor("approval " + std::string(kWireGuard)));
        // One call approves what is pending, and both extensions must then complete.
        manager->approvePending();
        ASSERT_TRUE(log_.waitFor("completed " + std::string(kWireGuard) + " 0"));
        ASSERT_TRUE(log_.waitFor("completed " + std::string(kOpenVpn) + " 0"));
    }
    // The next run would fail a new activation, but the system remembers the approval.
    log_.clear();
    auto manager = make("fail:9");
    EXPECT_EQ(manager->state(kWireGuard), SystemExtensionManager::State::Activated);
    // Activating an approved extension again still reports completion; a new request under this
    // setting would log "failed" with code 9.
    manager->activate(kWireGuard);
    ASSERT_TRUE(log_.waitFor("completed " + std::string(kWireGuard) + " 0"));

    // A damaged state file forgets the approvals, nothing worse.
    manager.reset();
    // Written once the manager is gone, so that it cannot save over the damaged text. The
    // temporary stream closes the file at the end of the statement, before the next manager reads
    // it.
    std::ofstream(stateFile()) << "{broken";
    EXPECT_EQ(make("approve")->state(kWireGuard), SystemExtensionManager::State::NotRequested);
}

TEST(ExtensionApprovalTest, ParsesTheConfiguredText) {
    EXPECT_EQ(ExtensionApproval::parse("fail:12").value().failureCode, 12);
    // The code must be a number to its very end: "fail:3x" starts with a digit and is still
    // refused.
    for (const char* bad : {"maybe", "fail:", "fail:x", "fail:3x"}) {
        EXPECT_FALSE(ExtensionApproval::parse(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace qox::sdk
