// The protocols page and the VPN settings page clicked through over the real engine and SDK
// stand-in, which opens a session at the in-process stand-in provider for every dial and talks
// to a stand-in helper on a real Unix socket; sheets are the kit's real alert dialogs and the
// events land in a recording analytics client.
#include "catalogue/sdk_inventory_source.h"
#include "core/analytics_client_tracking.h"
#include "engine_test_support.h"
#include "provider/inventory_routes.h"
#include "provider/provider_server.h"
#include "provider_key.h"
#include "sdk/xpc_helper_connection.h"
#include "sdk_test_support.h"
#include "socket_helper.h"
#include "ui/kit/alert_dialog.h"
#include "ui/kit/vpn_controls.h"
#include "ui/kit/widget_alert_presenter.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/protocols_view_controller.h"
#include "ui/settings/vpn_settings_view_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <thread>

namespace qox::settings {
namespace {

using engine::test::EngineFixture;
using State = engine::EngineConnectionState;

// The blocker reports of the SDK's dials.
class BlockerRecorder : public sdk::BlockerDelegate {
  public:
    // A report without a message is recorded as an empty string, so the list has one entry for
    // each report and a test can tell an unnamed report from none.
    void didChangeBlockerStatus(int, const std::optional<Error>&,
                                const std::optional<std::string>& message) override {
        // The SDK may report from a thread of its own while the test reads the list, so both sides
        // take the lock.
        std::lock_guard lock(mutex_);
        messages_.push_back(message.value_or(""));
    }
    void didReceiveBlockerData(const std::optional<sdk::BlockerCounters>&) override {}
    // Returns a copy made under the lock; the caller can compare it while further reports arrive.
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Joins the engine fixture to a provider, a helper socket and the two pages. The tests check both
// ends: what the pages store and show, and what the provider and the helper really received.
class ProtocolsE2E : public EngineFixture {
  protected:
    // The order matters: the provider and the helper must stand before the SDK environment that
    // names their addresses, the SDK before setUp(), and the engine before the fetcher that asks
    // it for its VPN manager.
    void SetUp() override {
        EngineFixture::SetUp();
        provider::ProviderOptions options;
        options.stateDir = stores_.folder + "/provider";
        options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
        options.tls = false;
        server_ = std::make_unique<provider::ProviderServer>(options);
        inventory_ = std::make_shared<provider::InventoryService>(
            provider::generateInventory({4, 8, 2, 0}, 5));
        provider::registerInventoryRoutes(*server_, inventory_);
        // A failure here ends SetUp at once; GoogleTest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(server_->start().ok());

        socketHelper_ =
            std::make_unique<sdk::testing::SocketHelper>(stores_.folder + "/helper.sock");
        // The standing answers. One given with queueReply() goes ahead of these for a single call,
        // after which the command is answered from here again.
        socketHelper_->replies = {{"getVersion", {"1.0.0"}},
                                  {"disableFirewall", {0}},
                                  {"enableFirewall", {0}},
                                  {"isAnyFirewallEnabled", {1}},
                                  {"isVPNFirewallEnabled", {1}}};
        installerExit_ = stores_.folder + "/installer-exit";
        // Installing fails unless a test writes 0. The shell reads the file each time the command
        // runs, so a test can change the outcome between two clicks without building a new SDK.
        setInstallerExit(1);

        sdk::SdkEnvironment environment;
        environment.backend = std::make_shared<sdk::ProviderSdkBackend>(
            std::make_shared<sdk::testing::HttplibTransport>(),
            server_->baseUrl() + "/sdk/inventory");
        environment.timings = sdk::SdkTimings::immediate();
        environment.helper =
            std::make_shared<sdk::XpcHelperConnection>(stores_.folder + "/helper.sock");
        // The installer exits with the status the test wrote; no shell sees outside input.
        environment.installerCommand = {"/bin/sh", "-c",
                                        "exit \"$(cat '" + installerExit_ + "')\""};
        // Must be assigned before setUp(), the inherited function that differs from this one only
        // in its first letter. The engine is first used after that call.
        sdk_ = std::make_shared<sdk::VpnSdk>(environment);
        setUp();

        // The page's controls and status go through the same SDK object that is handed to the
        // fixture, so a session dialled by the engine is the one whose status the pages see.
        auto controls = std::make_shared<kit::SdkVpnControls>(sdk_);
        vpn_ = std::make_shared<KitVpnSdkCalls>(controls, sdk_);
        presenter_ =
            std::make_shared<kit::WidgetAlertPresenter>(kit::WindowRegistry::shared(), localizer_);
        fetcher_ = std::make_shared<catalogue::EngineDataFetcher>(
            favorites_, tracker_,
            std::make_shared<catalogue::SdkInventorySource>(engine()->vpnManager()), stores_.bundle,
            clock_);
        code_ = firstCode();
        // Both tunnel extensions are ready: no protocol notice stands before a dial.
        appPreferences_->setOpenVPNSystemExtensionStatus(1);
        appPreferences_->setWgSystemExtensionStatus(1);
    }
    void TearDown() override {
        // The pages hold their own references to vpn_, and vpn_ holds the SDK. They are released
        // in that order so that nothing on the page side keeps the SDK alive when the engine
        // fixture takes it down.
        protocols_.reset();
        vpnPage_.reset();
        vpn_.reset();
        EngineFixture::TearDown();
        // After the SDK: the stand-in helper serves a connection until its client closes it.
        socketHelper_.reset();
        // The provider stops last, when the SDK that talks to it has been taken down.
        server_->stop();
    }

    // Takes the code from the generated inventory, so the tests do not depend on which countries
    // it contains. Virtual countries are skipped; if there were no others the result would be
    // empty. The inventory must parse and the chosen country must have a code, as both are read
    // unchecked.
    std::string firstCode() const {
        auto inventory =
            sdk::Inventory::fromJson(nlohmann::json::parse(inventory_->inventoryText()));
        for (const auto& country : inventory.value().countries()) {
            if (!country.isVirtual) return *country.code;
        }
        return "";
    }
    // The temporary stream is destroyed at the end of the statement, so the number is written out
    // and the file closed before a click can start the installer. Opening it this way replaces the
    // former content.
    void setInstallerExit(int code) { std::ofstream(installerExit_) << code; }

    kit::AlertContext alerts() {
        kit::AlertContext context;
        context.presenter = presenter_;
        context.localizer = localizer_;
        context.center = &center_;
        return context;
    }
    // The page reports to sink_, which leads to the recording analytics client. The fetcher
    // reports to the fixture's tracker_ instead, so its events do not reach settingsEvents().
    void showProtocolsPage() {
        ProtocolsModel::Services services;
        services.preservedPreference = preferences_;
        services.appPreferences = appPreferences_;
        services.vpn = vpn_;
        services.catalogue = fetcher_;
        services.engine = engine();
        services.eventTracker = sink_;
        services.alerts = alerts();
        services.timers = timers_;
        protocols_ = std::make_unique<ProtocolsViewController>(ProtocolsModel::create(services),
                                                               localizer_, center_);
        protocols_->show();
    }
    void showVpnPage() {
        VpnPageServices services;
        services.preferences = preferences_;
        services.vpn = vpn_;
        services.eventTracker = sink_;
        services.alerts = alerts();
        services.timers = timers_;
        services.localizer = localizer_;
        vpnPage_ = std::make_unique<VPNSettingsViewController>(services);
        vpnPage_->show();
    }

    // Lets the SDK's threads, the main queue and the widgets' events run until `done` holds.
    bool pump(const std::function<bool()>& done) {
        // Measured in real time, because the SDK's threads and the sockets do not follow the fake
        // clock. On timeout the result is false, which callers turn into a failure with
        // ASSERT_TRUE.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The condition is tested first: if it already holds, the call returns true without
        // running anything.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Work that the SDK's threads hand to the main queue waits there until it is drained;
            // the widgets' events are a second, separate queue. The short sleep leaves the threads
            // time to add more.
            mainQueue_->drain();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The open alert dialog, once it is there.
    kit::AlertDialog* alert() {
        // Stays null if no dialog appears before the pump gives up, so callers check the result
        // before they press a button.
        kit::AlertDialog* found = nullptr;
        pump([&] {
            // The dialog has no meta-object of its own: found by its C++ type.
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* dialog = dynamic_cast<kit::AlertDialog*>(widget);
                if (dialog && dialog->isVisible()) found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }
    // Dials as a click on a country row would and returns once the session stands. It uses ASSERT,
    // which leaves just this function on failure; the calling test goes on.
    void connectFromList() {
        catalogue::Server row(code_, "Row " + code_, catalogue::ServerType::Country, code_);
        auto record = countryRecord();
        record.server = row;
        // Two levels of optional: the outer one is filled when the completion has run, the inner
        // one holds its error. An outer value with an empty inner one therefore means success,
        // which is what ASSERT_FALSE below checks.
        std::optional<std::optional<Error>> outcome;
        const std::size_t connectedBefore = connectedCount();
        fetcher_->connectCountry(row, engine(), record, true, recordOutcome(outcome));
        ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
        ASSERT_FALSE(*outcome);
        // The completion and the engine's state report are separate signals, so both are waited
        // for. The count is compared with the one taken before the dial, because an earlier
        // connection has already left a Connected in the list.
        ASSERT_TRUE(pump([&] { return connectedCount() > connectedBefore; }));
    }
    // Counts over the whole recorded history, not the present state: Connected, Disconnected,
    // Connected gives 2.
    std::size_t connectedCount() {
        std::size_t count = 0;
        for (auto state : states()) count += state == State::Connected ? 1 : 0;
        return count;
    }
    void disconnect() {
        engine()->disconnect();
        // Waits for both views to agree, the SDK's status and the engine's last report. The
        // emptiness check must come before back(), which needs at least one element.
        ASSERT_TRUE(pump([&] {
            return vpn_->status() != VpnSdkCalls::kConnected && !states().empty() &&
                   states().back() == State::Disconnected;
        }));
    }
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand after the index is set. The title must be in the list: findText() gives -1
    // for an unknown one, and that would clear the selection.
    void pick(const char* title) {
        auto* dropDown = protocols_->findChild<QComboBox*>(QStringLiteral("protocolsDropDown"));
        const int index = dropDown->findText(QString::fromLatin1(title));
        dropDown->setCurrentIndex(index);
        emit dropDown->activated(index);
    }
    std::vector<nlohmann::json> sessions() const { return inventory_->sessions(); }
    // The first element of a received call is the command's name; its arguments are dropped.
    std::vector<std::string> helperCommands() {
        std::vector<std::string> out;
        for (const auto& call : socketHelper_->received()) out.push_back(call.front());
        return out;
    }
    // The settings events that reached the analytics client, by name and properties.
    std::vector<std::pair<std::string, nlohmann::json>> settingsEvents() const {
        // Keeps the order of arrival and cuts each event down to the one property the tests
        // compare, so other properties may change without breaking them. Those two properties must
        // be present, since indexing a const json object cannot add a missing key.
        std::vector<std::pair<std::string, nlohmann::json>> out;
        for (const auto& call : analytics_->calls()) {
            if (call.value("call", "") != "track") continue;
            const std::string event = call.value("event", "");
            if (event == "app_toggle_iks" || event == "app_helpertool") {
                const auto& properties = call["properties"];
                out.emplace_back(event,
                                 event == "app_toggle_iks"
                                     ? nlohmann::json{{"status", properties["status"]}}
                                     : nlohmann::json{{"installed", properties["installed"]}});
            }
        }
        return out;
    }

    std::unique_ptr<provider::ProviderServer> server_;
    std::shared_ptr<provider::InventoryService> inventory_;
    std::unique_ptr<sdk::testing::SocketHelper> socketHelper_;
    std::string installerExit_;
    std::string code_;
    std::shared_ptr<core::Localizer> localizer_ =
        std::make_shared<core::Localizer>(std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
    // Must be declared before sink_, whose initializer uses it: members are initialized in the
    // order of their declaration.
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics_ =
        std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<core::EventTracker> sink_ = std::make_shared<core::EventTracker>(
        std::make_shared<core::AnalyticsClientTracking>(analytics_), stores_.defaults, "PRODUCTION",
        "GroupA", std::make_shared<platform::FakeClock>());
    std::shared_ptr<VpnSdkCalls> vpn_;
    std::shared_ptr<kit::AlertPresenter> presenter_;
    std::unique_ptr<ProtocolsViewController> protocols_;
    std::unique_ptr<VPNSettingsViewController> vpnPage_;
};

TEST_F(ProtocolsE2E, APickWhileConnectedReconnectsOnlyOnTheFirstButton) {
    showProtocolsPage();
    connectFromList();
    // The provider's own list of sessions serves as evidence of a dial, independent of what the
    // engine reports.
    ASSERT_EQ(sessions().size(), 1u);
    EXPECT_EQ(sessions().back()["protocol"], "IKEV");

    // The first button: the next dial is UDP and connects.
    pick("UDP");
    // The question is put off by a timer on the fake clock, so it does not appear until the clock
    // is moved.
    timers_->advance(ProtocolsModel::kQuestionDelay);
    auto* question = alert();
    ASSERT_NE(question, nullptr);
    // Taken before the click. The first connection already counts as 1, so the wait below asks for
    // more than that and cannot be satisfied by the old session.
    const std::size_t connected = connectedCount();
    question->button(0)->click();
    timers_->advance(ProtocolsModel::kReconnectDelay);
    ASSERT_TRUE(pump([&] { return sessions().size() == 2 && connectedCount() > connected; }));
    EXPECT_EQ(sessions().back()["protocol"], "UDP");
    EXPECT_EQ(preferences_->selectedProtocol(), VPNProtocol::UDP);
    EXPECT_EQ(vpn_->status(), VpnSdkCalls::kConnected);

    // The second button: nothing stored, nothing dialled, the page shows UDP again.
    pick("WireGuard");
    timers_->advance(ProtocolsModel::kQuestionDelay);
    question = alert();
    ASSERT_NE(question, nullptr);
    question->button(1)->click();
    // Moves past the delay after which a reconnect would start. Without this step the count below
    // would stay at 2 even if a redial were still waiting on the timer.
    timers_->advance(ProtocolsModel::kReconnectDelay);
    pump([] { return true; });
    EXPECT_EQ(sessions().size(), 2u);
    EXPECT_EQ(preferences_->selectedProtocol(), VPNProtocol::UDP);
    // pick() had moved the drop-down to WireGuard, so finding UDP here means the page put it back.
    EXPECT_EQ(protocols_->findChild<QComboBox*>(QStringLiteral("protocolsDropDown"))->currentText(),
              QStringLiteral("UDP"));

    // A pick while disconnected is used by the next connection.
    disconnect();
    // No question is expected without a connection, so the choice is checked at once, with no
    // timer advanced.
    pick("IPSec");
    EXPECT_EQ(preferences_->selectedProtocol(), VPNProtocol::IPSec);
    connectFromList();
    EXPECT_EQ(sessions().back()["protocol"], "IPSEC");
}

TEST_F(ProtocolsE2E, KillSwitchReachesTheHelperAndTrackerBlockerTheNextDial) {
    showVpnPage();
    auto* killSwitch = vpnPage_->findChild<QAbstractButton*>(QStringLiteral("btnkillSwitch"));
    ASSERT_NE(killSwitch, nullptr);

    // No helper and an installer that fails: off, and the failure is reported.
    socketHelper_->queueReply("getVersion", {"0"});
    // One version query gets the queued "0", the installer exits with 1, and a single event
    // reports that the helper was not installed. The wait ends with that event.
    killSwitch->click();
    ASSERT_TRUE(pump([&] { return !settingsEvents().empty(); }));
    EXPECT_FALSE(preferences_->enableIKS());
    EXPECT_FALSE(killSwitch->isChecked());

    // An installer that succeeds, after which the helper answers.
    setInstallerExit(0);
    socketHelper_->queueReply("getVersion", {"0"});
    killSwitch->click();
    // Three in all: one from the failed attempt above, and two from this one, the switch being
    // enabled and the helper being installed.
    ASSERT_TRUE(pump([&] { return settingsEvents().size() == 3; }));
    EXPECT_TRUE(preferences_->enableIKS());
    EXPECT_TRUE(killSwitch->isChecked());

    killSwitch->click();
    // Waits for the command at the helper's end of the socket, since it arrives there some time
    // after the click.
    ASSERT_TRUE(pump([&] {
        const auto commands = helperCommands();
        return std::count(commands.begin(), commands.end(), "disableFirewall") > 0;
    }));
    EXPECT_FALSE(preferences_->enableIKS());
    // The failed attempt asks for the version once. The successful one asks twice, getting the
    // queued "0" before the installer and the standing "1.0.0" after it. Switching off asks for no
    // version, and switching on while disconnected sends no enableFirewall.
    EXPECT_EQ(helperCommands(), (std::vector<std::string>{"getVersion", "getVersion", "getVersion",
                                                          "disableFirewall"}));
    using Events = std::vector<std::pair<std::string, nlohmann::json>>;
    // In the successful attempt the toggle event comes before the helper event; the comparison is
    // strict about that order.
    EXPECT_EQ(settingsEvents(), (Events{{"app_helpertool", {{"installed", "false"}}},
                                        {"app_toggle_iks", {{"status", "enabled"}}},
                                        {"app_helpertool", {{"installed", "true"}}},
                                        {"app_toggle_iks", {{"status", "disabled"}}}}));

    // The tracker blocker: the next dial asks the SDK for it.
    auto blockers = std::make_shared<BlockerRecorder>();
    // Set before the dial, so that the report made during the dial finds its receiver.
    sdk_->sharedManager()->setBlockerDelegate(blockers);
    vpnPage_->findChild<QAbstractButton*>(QStringLiteral("btnTrackerBlocker"))->click();
    // The click stores the setting; it takes the dial that follows to bring it to the SDK.
    EXPECT_TRUE(preferences_->allowTrackerBlocker());
    connectFromList();
    ASSERT_TRUE(pump([&] { return !blockers->messages().empty(); }));
    EXPECT_EQ(blockers->messages(), std::vector<std::string>{"Blocking trackers"});

    // While connected the switch is refused: a sheet, no helper call, the stored value shown.
    const auto before = helperCommands().size();
    killSwitch->click();
    auto* refusal = alert();
    ASSERT_NE(refusal, nullptr);
    refusal->button(0)->click();
    EXPECT_FALSE(preferences_->enableIKS());
    // The click itself flips a checkable button, so an unchecked state means the page set it back
    // to the stored value.
    EXPECT_FALSE(killSwitch->isChecked());
    EXPECT_EQ(helperCommands().size(), before);
}

}  // namespace
}  // namespace qox::settings
