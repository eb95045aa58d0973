// The connect screen's rules over the real engine and SDK stand-in: the engine's own posts,
// from the SDK's threads, hopped to the (manual) main queue as the widgets do.
#include "catalogue/connection_request.h"
#include "catalogue/sdk_inventory_source.h"
#include "engine_dashboard_fixture.h"
#include "ui/dashboard/connect_screen_model.h"
#include "ui/dashboard/connection_state_watcher.h"
#include "ui/dashboard/engine_bridge.h"
#include "ui/dashboard/status_item_model.h"
#include "ui/dashboard/status_menu_controller.h"
#include "ui/kit/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qox::dashboard {
namespace {

using platform::NotificationCenter;

// A helper that is installed and reports a loaded firewall; its switch-off answer is set per test.
class FirewallHelper : public sdk::HelperConnection {
  public:
    Result<nlohmann::json> call(const std::vector<std::string>& arguments,
                                std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        calls.push_back(arguments.front());
        if (arguments.front() == "getVersion") return nlohmann::json::array({"2.0"});
        if (arguments.front() == "disableFirewall")
            return nlohmann::json::array({disables ? 0 : 1});
        return nlohmann::json::array({0});
    }
    std::mutex mutex_;
    std::vector<std::string> calls;
    bool disables = true;
};

class EngineBackedTest : public test::EngineDashboardFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        mainQueue_->adoptCurrentThread();
        remakeSdk(plan_);
        auto& context = services_.context;
        context = engineContext();
        context.presenter = presenter_;
        context.catalogue = std::make_shared<catalogue::EngineDataFetcher>(
            favorites_, tracker_,
            std::make_shared<catalogue::SdkInventorySource>(sdk_->sharedManager()), stores_.bundle,
            clock_);
        context.engine = engine();
        connectEngine(services_, engine());
        services_.notifier = notifier_;
        gate_ = std::make_shared<kit::ConnectGate>(
            user_, [this] { return kit::Alert::make(services_.context); }, &center_);
        screen_ = std::make_shared<ConnectScreenModel>(services_, gate_);
        watcher_ = std::make_shared<ConnectionStateWatcher>(services_);
        hop(kVPNStateNotification, [this](const platform::Notification& note) {
            screen_->engineStateDidChanged(note.object, note.userInfo);
            watcher_->engineStateDidChanged(note.object);
        });
        hop(kVPNTransmittedPackets, [this](const platform::Notification& note) {
            screen_->engineDataTransmitted(note.object);
        });
        hop(catalogue::ConnectionRequest::kConnectionRequestedNotification,
            [this](const platform::Notification& note) {
                screen_->connectionRequested(note.object);
            });
        const auto code = firstCountryCode();
        appPreferences_->setRecommendedServer(std::optional(
            catalogue::Server(code, "Offered", catalogue::ServerType::Country, code)));
    }
    // The SDK over the firewall helper, with the fixture's faults.
    void remakeSdk(sdk::FaultPlan plan) {
        sdk::SdkEnvironment environment;
        environment.backend = std::make_shared<sdk::FileSdkBackend>(inventoryPath_, plan);
        environment.timings = sdk::SdkTimings::immediate();
        environment.timings.trafficInterval = std::chrono::milliseconds(50);
        environment.timings.connect = connectDelay_;
        environment.helper = firewall_;
        sdk_ = std::make_shared<sdk::VpnSdk>(environment);
        setUp();
    }
    void TearDown() override {
        hops_.clear();
        EngineFixture::TearDown();
    }
    void hop(const char* name, NotificationCenter::Block block) {
        hops_.push_back(center_.addScopedObserver(
            name, nullptr, NotificationCenter::Delivery::MainQueue, std::move(block)));
    }
    bool until(const std::function<bool()>& done) { return mainQueue_->drainUntil(done); }

    DashboardServices services_;
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<platform::FakeLocalNotifier> notifier_ =
        std::make_shared<platform::FakeLocalNotifier>();
    std::shared_ptr<kit::ConnectGate> gate_;
    std::shared_ptr<ConnectScreenModel> screen_;
    std::shared_ptr<ConnectionStateWatcher> watcher_;
    std::vector<NotificationCenter::ScopedObserver> hops_;
    std::shared_ptr<FirewallHelper> firewall_ = std::make_shared<FirewallHelper>();
    sdk::FaultPlan plan_;
};

// Every connection drops soon after it comes up.
class DroppingTest : public EngineBackedTest {
  protected:
    DroppingTest() {
        plan_.dropAfter = std::chrono::milliseconds(150);
        plan_.disconnectionType = sdk::disconnection_type::kDropped;
    }
    std::size_t count(engine::EngineConnectionState state) {
        const auto all = states();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), state));
    }
};

// Every dial stays under way until it is cancelled.
class SlowDialTest : public EngineBackedTest {
  protected:
    SlowDialTest() { connectDelay_ = std::chrono::seconds(60); }
};

// Every dial fails.
class FailingDialTest : public EngineBackedTest {
  protected:
    FailingDialTest() { plan_.dialError = 42; }
};

TEST_F(EngineBackedTest, OfferedLocationConnectsShowsTrafficAndDisconnects) {
    screen_->viewWillAppear();
    services_.watchTraffic(true);  // the screen's traffic is on show
    EXPECT_EQ(screen_->title.get(), "Unsecured");
    EXPECT_EQ(screen_->locationName.get(), "Offered");

    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Connected!"; }));
    EXPECT_TRUE(appManager_->lastVPNStateConnected);
    ASSERT_TRUE(until([&] { return !screen_->connectedName.get().empty(); }));
    EXPECT_FALSE(screen_->connectedFlag.get().empty());
    ASSERT_TRUE(until([&] { return !screen_->dataIn.get().empty(); }));
    EXPECT_NE(screen_->dataIn.get().find("KB"), std::string::npos) << screen_->dataIn.get();
    ASSERT_EQ(notifier_->posted.size(), 1u);
    EXPECT_EQ(notifier_->posted[0].body, "You are connected to the VPN.");

    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Unsecured"; }));
    EXPECT_FALSE(appManager_->lastVPNStateConnected);
    EXPECT_EQ(screen_->locationName.get(), "Offered");
    ASSERT_TRUE(until([&] { return notifier_->posted.size() == 2; }));
    EXPECT_EQ(notifier_->posted[1].body, "You are disconnected from the VPN.");
}

// The last session's totals stay after it ends, but the next session's figures start afresh:
// while its first kilobyte is still to come the labels read none, not the old totals.
TEST_F(EngineBackedTest, ANewSessionDoesNotShowTheLastSessionsTraffic) {
    screen_->viewWillAppear();
    services_.watchTraffic(true);
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return !screen_->dataIn.get().empty(); }));
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Unsecured"; }));
    const std::string last = screen_->dataIn.get();
    EXPECT_FALSE(last.empty()) << "kept once the session has ended";

    std::vector<std::string> shown;
    auto watching =
        screen_->dataIn.observe([&](const std::string& text) { shown.push_back(text); });
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Connected!"; }));
    ASSERT_TRUE(until([&] { return !screen_->dataIn.get().empty(); }));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "") << "the old totals went as the new session began";
    EXPECT_FALSE(screen_->dataOut.get().empty());
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Unsecured"; }));
}

// Past finding its server an attempt is still connecting: the button cancels it rather than
// dialling the offered location again.
TEST_F(SlowDialTest, TheButtonCancelsAnAttemptUnderWay) {
    screen_->viewWillAppear();
    screen_->connectOrDisconnect(1);
    // The SDK's second connecting report comes once the server is found.
    ASSERT_TRUE(until([&] {
        const auto all = states();
        return std::count(all.begin(), all.end(), engine::EngineConnectionState::Connecting) == 2;
    }));
    EXPECT_EQ(screen_->title.get(), "Connecting..");

    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Unsecured"; }));
    EXPECT_FALSE(appManager_->lastVPNStateConnected);
    EXPECT_TRUE(presenter_->shown.empty());
}

TEST_F(EngineBackedTest, TrayConnectsThenDisconnects) {
    StatusItemModel tray(services_, gate_);
    int shown = 0;
    tray.showApplication = [&] { ++shown; };
    hop(kVPNStateNotification,
        [&](const platform::Notification& note) { tray.engineStateDidChanged(note.object); });
    EXPECT_EQ(tray.menuItems()[0].title, "Connect");
    tray.toggleConnect();
    ASSERT_TRUE(until([&] { return tray.iconName() == "StatusMenuConnected"; }));
    EXPECT_EQ(tray.menuItems()[0].title, "Disconnect");
    EXPECT_EQ(screen_->title.get(), "Connected!");
    tray.toggleConnect();
    ASSERT_TRUE(until([&] { return tray.iconName() == "StatusMenuDisconnected"; }));
    EXPECT_EQ(screen_->title.get(), "Unsecured");
    EXPECT_FALSE(appManager_->lastVPNStateConnected);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(presenter_->shown.empty());
    hops_.clear();  // before the tray goes
}

// The one-click toggle reaches the real engine: it dials over IPSec and follows the states.
TEST_F(EngineBackedTest, OneClickToggleConnectsThroughTheEngine) {
    StatusMenuController controller(services_, gate_);
    controller.toggleConnection({});
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Connected!"; }));
    EXPECT_EQ(controller.model->vpnStatus(), engine::EngineConnectionState::Connected);
    const auto last = appPreferences_->lastConnection<catalogue::Server>();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->connectVia, core::ConnectVia::SmartConnect);
    EXPECT_EQ(last->selectedInterfaceScreen, core::SelectedInterfaceScreen::Topbar);
    // Connected: a second toggle disconnects instead of dialling again.
    controller.toggleConnection({});
    ASSERT_TRUE(until([&] { return screen_->title.get() == "Unsecured"; }));
    EXPECT_FALSE(appManager_->lastVPNStateConnected);
    EXPECT_TRUE(presenter_->shown.empty());
}

// A failed dial while the helper reports a firewall: the kill-switch alert with its countdown,
// which ends its own alert and reconnects under a new attempt identifier.
TEST_F(FailingDialTest, FailedDialUnderTheFirewallCountsDownAndReconnects) {
    // Owned with the screen's callbacks: the reconnect may fail again and ask for a dial while
    // the fixture tears down, after this body's locals are gone.
    auto made = std::make_shared<std::shared_ptr<AutoDialModel>>();
    auto closes = std::make_shared<int>(0);
    screen_->makeAutoDial = [services = services_, made, closes] {
        *made = std::make_shared<AutoDialModel>(services);
        (*made)->setAlertHooks({[closes] { return *closes == 0; }, [closes] { ++*closes; }});
        return std::pair<std::any, std::shared_ptr<AutoDialModel>>{std::any(), *made};
    };
    const auto& dial = *made;
    const int& closed = *closes;

    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return !presenter_->shown.empty(); }));
    EXPECT_EQ(presenter_->last().message.value, "alert.iks.UTC.title");
    EXPECT_EQ(screen_->title.get(), "Unsecured");
    const auto failedId = appPreferences_->onGoingConnectionId();
    ASSERT_TRUE(dial);
    dial->start();  // the alert is on screen
    clock_->advance(std::chrono::seconds(30));
    timers_->advance(std::chrono::seconds(10));
    EXPECT_EQ(closed, 1);
    EXPECT_NE(appPreferences_->onGoingConnectionId(), failedId);
    ASSERT_TRUE(until([&] {
        std::size_t failures = 0;
        for (const auto& state : states()) {
            failures += state == engine::EngineConnectionState::UnableToConnect ? 1 : 0;
        }
        return failures >= 2;  // the reconnect dialled again (and failed again)
    }));
}

// With auto-reconnect on, a drop comes back by itself: no alert, no countdown.
TEST_F(DroppingTest, ADropWithAutoReconnectReconnectsWithoutCountdown) {
    preferences_->setAutoReconnectOnConnectionDrop(true);
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return count(engine::EngineConnectionState::Connected) >= 2; }));
    mainQueue_->drain();
    EXPECT_TRUE(presenter_->shown.empty());
}

// With auto-reconnect off and the kill switch on, the engine leaves the firewall blocking and
// reports a failure: the kill-switch alert with its countdown, without a cannot-connect notice.
TEST_F(DroppingTest, ADropUnderTheKillSwitchOffersTheCountdown) {
    preferences_->setAutoReconnectOnConnectionDrop(false);
    preferences_->setEnableIKS(true);
    std::size_t notices = 0;
    hop(kShowNotification, [&](const platform::Notification&) { ++notices; });
    screen_->connectOrDisconnect(1);
    ASSERT_TRUE(until([&] { return !presenter_->shown.empty(); }));
    EXPECT_EQ(presenter_->last().message.value, "alert.iks.UTC.title");
    EXPECT_EQ(screen_->title.get(), "Unsecured");
    EXPECT_EQ(notices, 0u);
}

// Turning the kill switch off while its firewall cannot be removed says so; the setting stays off.
TEST_F(EngineBackedTest, KillSwitchOffWithAFirewallThatStaysOn) {
    preferences_->setEnableIKS(true);
    firewall_->disables = false;
    screen_->toggleSwitch(ConnectScreenModel::kKillSwitch, false);
    ASSERT_TRUE(until([&] { return !presenter_->shown.empty(); }));
    EXPECT_EQ(presenter_->last().message.value, "The firewall is still on");
    EXPECT_FALSE(preferences_->enableIKS());
    EXPECT_FALSE(screen_->killSwitch.get());
}

}  // namespace
}  // namespace qox::dashboard
