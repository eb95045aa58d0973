#include "engine/helper_comunicator.h"

#include "platform/manual_main_queue.h"
#include "sdk/firewall_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qox::engine {
namespace {

using json = nlohmann::json;

// The helper's side as pfctl would leave it: each command answers with its exit status, and
// a helper that is not there answers nothing.
class ScriptedHelper : public sdk::HelperConnection {
  public:
    Result<json> call(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(arguments.front());
        if (!present) return Error{"XPCConnection", 3, "No reply within the time-out", {}};
        if (arguments.front() == "getVersion") return json::array({"1.0.0"});
        if (arguments.front() == "disableFirewall") return json::array({disableStatus});
        if (arguments.front() == "isAnyFirewallEnabled") return json::array({rulesLoaded ? 0 : 1});
        return json::array({0});
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    bool present = true;
    int disableStatus = 0;
    bool rulesLoaded = false;

  private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class HelperComunicatorTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::MainQueue::setBackend(mainQueue_); }
    void TearDown() override { platform::MainQueue::setBackend(nullptr); }

    // What an enable answered, and then whether the helper reports rules loaded: the question is
    // queued behind the enable, so it is asked once the enable has run.
    struct EnableThenAsk {
        std::optional<bool> enabled;
        std::vector<bool> loaded;
    };
    EnableThenAsk enableThenAsk(sdk::FirewallManager& firewall,
                                const std::function<void(std::function<void(bool)>)>& enable) {
        auto enabled = std::make_shared<std::optional<bool>>();
        auto mutex = std::make_shared<std::mutex>();
        enable([enabled, mutex](bool ok) {
            std::lock_guard lock(*mutex);
            *enabled = ok;
        });
        std::vector<bool> loaded;
        HelperComunicator(firewall).isAnyFirewallEnabled(
            [&](bool answer) { loaded.push_back(answer); });
        EXPECT_TRUE(mainQueue_->drainUntil([&] { return !loaded.empty(); }));
        std::lock_guard lock(*mutex);
        return {*enabled, loaded};
    }

    std::shared_ptr<platform::ManualMainQueue> mainQueue_ =
        std::make_shared<platform::ManualMainQueue>();
};

// A failed disable alone is no proof that rules stay: only a helper that reports them loaded
// makes the answer "still on". Every answer arrives on the main queue, exactly once.
TEST_F(HelperComunicatorTest, DisableAnswersWhetherRulesStayLoaded) {
    const struct {
        const char* name;
        bool present;
        int disableStatus;
        bool rulesLoaded;
        bool stillOn;
        std::vector<std::string> calls;
    } cases[] = {
        {"lifted", true, 0, false, false, {"disableFirewall"}},
        {"refused, rules loaded",
         true,
         1,
         true,
         true,
         {"disableFirewall", "getVersion", "isAnyFirewallEnabled"}},
        {"refused, nothing loaded",
         true,
         1,
         false,
         false,
         {"disableFirewall", "getVersion", "isAnyFirewallEnabled"}},
        {"no helper (kill switch never on)",
         false,
         0,
         false,
         false,
         {"disableFirewall", "getVersion"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto helper = std::make_shared<ScriptedHelper>();
        helper->present = c.present;
        helper->disableStatus = c.disableStatus;
        helper->rulesLoaded = c.rulesLoaded;
        sdk::SdkTimings timings;
        timings.helperTimeout = std::chrono::milliseconds(50);
        sdk::FirewallManager firewall(helper, {}, timings);
        std::vector<bool> answers;
        HelperComunicator(firewall).disableFirewall([&](bool stillOn) {
            EXPECT_TRUE(mainQueue_->isCurrentThread());
            answers.push_back(stillOn);
        });
        ASSERT_TRUE(mainQueue_->drainUntil([&] { return !answers.empty(); }));
        mainQueue_->drain();
        EXPECT_EQ(answers, std::vector<bool>{c.stillOn});
        EXPECT_EQ(helper->calls(), c.calls);
    }
}

// The rules a helper loaded outlive it: when it is gone by the time they are to be lifted, the
// answer is "still on", not the "never on" of a helper that was never there.
TEST_F(HelperComunicatorTest, ADisableAfterTheHelperWentAwayReportsItsRulesStillOn) {
    auto helper = std::make_shared<ScriptedHelper>();
    sdk::SdkTimings timings;
    timings.helperTimeout = std::chrono::milliseconds(50);
    sdk::FirewallManager firewall(helper, {}, timings);
    const auto loaded = enableThenAsk(firewall, [&](auto done) {
        firewall.enableFirewall("10.9.9.9", "IPSEC", std::move(done));
    });
    ASSERT_EQ(loaded.enabled, std::optional<bool>(true));
    helper->present = false;
    std::vector<bool> answers;
    HelperComunicator(firewall).disableFirewall([&](bool stillOn) {
        EXPECT_TRUE(mainQueue_->isCurrentThread());
        answers.push_back(stillOn);
    });
    ASSERT_TRUE(mainQueue_->drainUntil([&] { return !answers.empty(); }));
    mainQueue_->drain();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// A disable through the communicator counts at once: an enable decided before it loads nothing.
TEST_F(HelperComunicatorTest, ADisableDropsAnEnableDecidedBeforeIt) {
    auto helper = std::make_shared<ScriptedHelper>();
    sdk::FirewallManager firewall(helper, {}, sdk::SdkTimings{});
    const auto mark = firewall.disableMark();
    HelperComunicator(firewall).disableFirewall();
    const auto loaded = enableThenAsk(firewall, [&](auto done) {
        firewall.enableFirewall("10.9.9.9", "IPSEC", mark, std::move(done));
    });
    EXPECT_EQ(loaded.enabled, std::optional<bool>(false));
    EXPECT_EQ(loaded.loaded, std::vector<bool>{false});
    EXPECT_EQ(helper->calls(),
              (std::vector<std::string>{"disableFirewall", "getVersion", "isAnyFirewallEnabled"}));
}

}  // namespace
}  // namespace qox::engine
