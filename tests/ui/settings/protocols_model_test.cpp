// The protocol choice, the extension box, the kill switch and the VPN page's rows over real
// stores in a temp folder, with a fake SDK, a recording engine and recorded alerts.
#include "ui/settings/protocols_model.h"
#include "catalogue/connection_request.h"
#include "catalogue_test_support.h"
#include "platform/fake_timer_scheduler.h"
#include "platform/manual_main_queue.h"
#include "ui/kit/fakes.h"
#include "ui/settings/kill_switch_model.h"
#include "ui/settings/vpn_sdk_calls_fake.h"
#include "ui/settings/vpn_settings_model.h"

#include <gtest/gtest.h>

namespace qox::settings {
namespace {

using catalogue::Server;
using catalogue::ServerType;
using catalogue::test::RecordingEngine;
using catalogue::test::RecordingTracker;
using Event = core::EventTracker::Event;
using ExtStatus = SystemExtensionStatus;

// Stands for the page: it keeps each protocol the model told it to show, in order, and says
// whether there is a window to put a sheet on.
class RecordingDelegate : public ProtocolsModelDelegate {
  public:
    void selectedProtocolChanged(VPNProtocol protocol) override { shown.push_back(protocol); }
    // The model gets an opaque pointer, so any non-null address will do as a window. Null plays a
    // page without a window, the "no window" case below.
    const void* sheetWindow() const override { return hasWindow ? this : nullptr; }
    std::vector<VPNProtocol> shown;
    bool hasWindow = true;
};

// Counts requests and reports success, so the tests can take the restart path without restarting
// the machine.
class RecordingReboot : public SystemReboot {
  public:
    qox::Status reboot() override {
        ++reboots;
        return success();
    }
    int reboots = 0;
};

// One model over real stores. The test and the model share the same preferences, tracker and
// fakes, so a test sets up a situation by writing to them and reads the result from the same
// objects. Time and the main queue stand still until runDelays() moves them.
class SettingsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Replaces the process-wide main queue with one that holds its work until drained. It is
        // set first, before anything in the fixture can post to it.
        platform::MainQueue::setBackend(mainQueue_);
        (void)fixture_.stores.defaults->set("UserPreferences.vpnUsername", std::string("alice"));
        // The start that the tests count on: a manual choice of IKEv2. A pick of UDP is then a
        // change, and a pick of IKEv2 is not.
        prefs()->setAutomaticProtocol(false);
        prefs()->setSelectedProtocol(VPNProtocol::IKEv2);
        // Germany with the city 42 matches the ids that connectedTo() writes into its record, "DE"
        // and "42", so a redial can find its place in the catalogue.
        sdk::Country country = catalogue::test::sdkCountry("DE", "Germany");
        sdk::City city;
        city.id = 42;
        city.name = "Berlin";
        country.cities = std::vector{city};
        fetcher_->cacheCountries({country});
        model_ = ProtocolsModel::create(services());
        // The delegate is passed by address. It is declared before model_ and so destroyed after
        // the fixture's own reference to the model.
        model_->setDelegate(&delegate_);
    }
    void TearDown() override {
        // Work still queued runs here, while the objects it refers to exist; then the shared
        // backend is given back, as this queue ends with the fixture.
        mainQueue_->drain();
        platform::MainQueue::setBackend(nullptr);
    }

    std::shared_ptr<core::PreservedPreferences> prefs() { return fixture_.preferences; }
    core::AppPreferences& app() { return *fixture_.appPreferences; }

    // No localizer is set in the alert context, and the tests compare sheets by their text keys,
    // not by translated words.
    ProtocolsModel::Services services() {
        ProtocolsModel::Services s;
        s.preservedPreference = prefs();
        s.appPreferences = fixture_.appPreferences;
        s.vpn = vpn_;
        s.catalogue = fetcher_;
        s.engine = engine_;
        s.eventTracker = fixture_.tracker;
        s.alerts.presenter = presenter_;
        s.alerts.center = &fixture_.stores.center;
        s.alerts.eventTracker = fixture_.tracker;
        s.timers = timers_;
        s.reboot = reboot_;
        return s;
    }

    // Sets the SDK's status to connected and stores a matching last connection. An omitted
    // protocol list leaves it unknown which protocols the place offers, which is not the same as
    // an empty list.
    void connectedTo(ServerType type, std::optional<std::vector<VPNProtocol>> protocols = {}) {
        vpn_->currentStatus = VpnSdkCalls::kConnected;
        catalogue::LastConnection record;
        // The via value is Country even for a dedicated IP. The redial test expects DedicatedIp
        // there, so it shows that the kind comes from the server's type and not from this field.
        // Likewise the screen and the initiator differ from what a redial must carry, which makes
        // the rewriting visible.
        record.selectedInterface = core::SelectedInterface::List;
        record.connectVia =
            type == ServerType::City ? core::ConnectVia::City : core::ConnectVia::Country;
        record.selectedInterfaceScreen = core::SelectedInterfaceScreen::Location;
        record.connectionInitiatedBy = core::ConnectionInitiatedBy::AutoReconnect;
        const std::string id = type == ServerType::City ? "42" : "DE";
        record.server = Server(id, type == ServerType::City ? "Berlin" : "Germany", type, "DE");
        record.server.protocols = std::move(protocols);
        // A dedicated IP is dialled by its host, so this kind of record needs one.
        if (type == ServerType::DedicatedIp) {
            api::DedicatedIPHost host;
            host.dns = "dip.example";
            record.server.hosts = std::vector{host};
        }
        app().setLastConnection(std::optional(record));
    }

    // Runs the delayed steps: the question, then (after an answer) the reconnect.
    void runDelays() {
        // Long enough for either delay but meant for one step at a time: one call brings up the
        // question, and a second, after the answer, starts the reconnect, whose timer does not
        // exist before the answer.
        timers_->advance(std::chrono::milliseconds(250));
        // A timer step may pass its work on to the main queue, so the queue is emptied after the
        // clock has moved.
        mainQueue_->drain();
    }

    std::vector<Event> tags() const {
        std::vector<Event> out;
        for (const auto& [event, properties] : fixture_.tracker->events) out.push_back(event);
        return out;
    }

    catalogue::test::CatalogueFixture fixture_;
    std::shared_ptr<platform::ManualMainQueue> mainQueue_ =
        std::make_shared<platform::ManualMainQueue>();
    // The declaration order counts here: the scheduler is built on this clock, and the fetcher
    // further down on the favorites and the clock.
    std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
    std::shared_ptr<platform::FakeTimerScheduler> timers_ =
        std::make_shared<platform::FakeTimerScheduler>(*clock_);
    std::shared_ptr<FakeVpnSdkCalls> vpn_ = std::make_shared<FakeVpnSdkCalls>();
    std::shared_ptr<kit::RecordingAlertPresenter> presenter_ =
        std::make_shared<kit::RecordingAlertPresenter>();
    std::shared_ptr<RecordingEngine> engine_ = std::make_shared<RecordingEngine>();
    std::shared_ptr<catalogue::FavoritesStore> favorites_ =
        std::make_shared<catalogue::FavoritesStore>(fixture_.preferences, fixture_.appPreferences,
                                                    fixture_.tracker, fixture_.lock,
                                                    fixture_.stores.center);
    // Built without an inventory source, so the countries it knows are those that SetUp() puts
    // into its cache.
    std::shared_ptr<catalogue::EngineDataFetcher> fetcher_ =
        std::make_shared<catalogue::EngineDataFetcher>(favorites_, fixture_.tracker, nullptr,
                                                       fixture_.stores.bundle, clock_);
    std::shared_ptr<RecordingReboot> reboot_ = std::make_shared<RecordingReboot>();
    RecordingDelegate delegate_;
    std::shared_ptr<ProtocolsModel> model_;
};

TEST(SystemExtensionStatusTest, FoldsBothExtensionsIntoOne) {
    // The rows fix both the stored numbers and the ranking. 1 is installed, 2 needs a restart, 3
    // needs approval, 4 is an error, and 0 or an unknown number such as 7 or -1 counts as not
    // installed. Of two statuses the graver wins: not installed, then error, approval, restart and
    // last installed. So 4 with 3 gives Error, but 4 with 0 gives NotInstalled.
    const struct {
        std::int64_t openVpn, wireGuard;
        ExtStatus combined;
    } cases[] = {
        {1, 2, ExtStatus::RebootRequired}, {4, 0, ExtStatus::NotInstalled},
        {1, 1, ExtStatus::Installed},      {7, 1, ExtStatus::NotInstalled},
        {4, 3, ExtStatus::Error},          {3, 2, ExtStatus::UserApprovalRequired},
        {-1, 1, ExtStatus::NotInstalled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(combinedExtensionStatus(systemExtensionStatusFromStored(c.openVpn),
                                          systemExtensionStatusFromStored(c.wireGuard)),
                  c.combined)
            << c.openVpn << "/" << c.wireGuard;
    }
    EXPECT_EQ(analyticsName(ExtStatus::UserApprovalRequired), "UserApprovalRequired");
}

TEST_F(SettingsModelTest, ExtensionBoxFollowsTheCombinedStatus) {
    // Each box lists whether all is ready, the message key, its arguments, the button key and the
    // action. For an error the argument is the error code of the failed extension. With 4 and 4
    // that is OpenVPN's 11; WireGuard's 22 appears when OpenVPN is fine. With 0 and 4 the missing
    // extension outranks the error.
    const struct {
        std::uint8_t openVpn, wireGuard;
        ExtensionBox box;
    } cases[] = {
        {0,
         4,
         {false,
          "protocol.system.extension.not.installed.message",
          {"IKEv2"},
          "protocol.system.extension.not.installed.button.title",
          ExtensionAction::Install}},
        {4,
         4,
         {false,
          "protocol.system.extension.error.message",
          {"11"},
          "protocol.system.extension.error.button.title",
          ExtensionAction::ContactSupport}},
        {1,
         4,
         {false,
          "protocol.system.extension.error.message",
          {"22"},
          "protocol.system.extension.error.button.title",
          ExtensionAction::ContactSupport}},
        {1,
         2,
         {false,
          "protocol.system.extension.reboot.required.message",
          {},
          "protocol.system.extension.reboot.required.button.title",
          ExtensionAction::Reboot}},
        {3,
         1,
         {false,
          "protocol.system.extension.user.approval.message",
          {},
          "protocol.system.extension.user.approval.button.title",
          ExtensionAction::Approve}},
        {1, 1, {true, "", {}, "", ExtensionAction::None}},
    };
    // Both codes are stored for all rows, so the box has to pick the right one by status and must
    // leave them out where nothing failed.
    app().setOpenVPNSystemExtensionErrorCode(11);
    app().setWgSystemExtensionErrorCode(22);
    // The model was created in SetUp(), before these statuses were written, so each row also shows
    // that the box is worked out from the stored values at the time of the call.
    for (const auto& c : cases) {
        app().setOpenVPNSystemExtensionStatus(c.openVpn);
        app().setWgSystemExtensionStatus(c.wireGuard);
        // The casts make the failure text show numbers; a stream would print std::uint8_t as a
        // character.
        EXPECT_EQ(model_->extensionBox(), c.box) << int(c.openVpn) << "/" << int(c.wireGuard);
    }
}

TEST_F(SettingsModelTest, SupportClickNamesTheFailedExtension) {
    app().setOpenVPNSystemExtensionErrorCode(11);
    app().setWgSystemExtensionErrorCode(22);
    const struct {
        std::uint8_t openVpn, wireGuard;
        const char* type;
        std::int64_t code;
    } cases[] = {{4, 4, "OVPN", 11}, {1, 4, "WireGuard", 22}};
    // As in the box, OpenVPN is named first when both failed: 4 and 4 reports code 11, 1 and 4
    // reports code 22.
    for (const auto& c : cases) {
        app().setOpenVPNSystemExtensionStatus(c.openVpn);
        app().setWgSystemExtensionStatus(c.wireGuard);
        // The tracker gathers events across rows, so it is emptied to let the count below stand
        // for this click alone.
        fixture_.tracker->events.clear();
        model_->runExtensionAction(ExtensionAction::ContactSupport);
        ASSERT_EQ(fixture_.tracker->events.size(), 1u);
        const auto& [event, properties] = fixture_.tracker->events.front();
        EXPECT_EQ(event, Event::appClickLiveChatExtension);
        EXPECT_EQ(properties, (nlohmann::json{{"extension_type", c.type},
                                              {"error_code", c.code},
                                              {"error_message", "Error"},
                                              {"selected_interface", "Preferences"},
                                              {"selected_interface_screen", "Protocol"}}));
    }
}

// Installing goes straight to the SDK, while a restart waits for the first button of a sheet. The
// second button drops the request, and the next one has to ask again.
TEST_F(SettingsModelTest, ExtensionActionsInstallAndAskBeforeARestart) {
    model_->runExtensionAction(ExtensionAction::Install);
    EXPECT_EQ(vpn_->calls, (std::vector<std::string>{"activate"}));
    model_->runExtensionAction(ExtensionAction::Reboot);
    ASSERT_EQ(presenter_->shown.size(), 1u);
    EXPECT_EQ(presenter_->last().message.value, "protocols.reboot.confirm.title");
    EXPECT_EQ(reboot_->reboots, 0);  // nothing before the answer
    presenter_->answer(kit::AlertSpec::kSecondButton);
    EXPECT_EQ(reboot_->reboots, 0);
    model_->runExtensionAction(ExtensionAction::Reboot);
    presenter_->answer(kit::AlertSpec::kFirstButton);
    EXPECT_EQ(reboot_->reboots, 1);
}

// A pick in every situation: what is asked, stored, shown and dialled.
TEST_F(SettingsModelTest, PickWhileConnectedAsksAndOtherwiseStores) {
    // A row reads as situation, pick, answer, then outcome. In "yes, not listed" the city offers
    // just IKEv2 and UDP is picked, so the sheet uses the not-supported text; answer 1000 still
    // stores UDP and dials once. In "no" the answer is 1001, so IKEv2 stays and nothing is
    // dialled.
    const struct {
        const char* name;
        bool connected;
        ServerType type;
        std::optional<std::vector<VPNProtocol>> offered;
        // Without a last connection there is nothing to dial again, and without a window no place
        // for the question. In both cases no sheet appears and the old protocol stays.
        bool hasRecord, hasWindow;
        VPNProtocol pick;
        std::optional<int> answer;  // the button pressed; none: no sheet expected
        const char* sheetMessage;   // "" for none
        // A dedicated IP does not go with WireGuard: a warning replaces the question and the pick
        // is dropped. UDP on the same kind of server takes the normal path.
        bool dedicatedWarning;
        VPNProtocol stored;
        std::size_t dials;
    } cases[] = {
        {"disconnected",
         false,
         ServerType::Country,
         {},
         true,
         true,
         VPNProtocol::UDP,
         {},
         "",
         false,
         VPNProtocol::UDP,
         0},
        {"same protocol",
         true,
         ServerType::Country,
         {},
         true,
         true,
         VPNProtocol::IKEv2,
         {},
         "",
         false,
         VPNProtocol::IKEv2,
         0},
        {"yes, listed", true, ServerType::Country, std::vector{VPNProtocol::UDP}, true, true,
         VPNProtocol::UDP, 1000, "alert.protocol.change.reconnect.message", false, VPNProtocol::UDP,
         1},
        {"yes, not listed", true, ServerType::City, std::vector{VPNProtocol::IKEv2}, true, true,
         VPNProtocol::UDP, 1000, "alert.protocol.change.reconnect.not.supported.message", false,
         VPNProtocol::UDP, 1},
        {"no",
         true,
         ServerType::Country,
         {},
         true,
         true,
         VPNProtocol::UDP,
         1001,
         "alert.protocol.change.reconnect.message",
         false,
         VPNProtocol::IKEv2,
         0},
        {"closed from outside",
         true,
         ServerType::Country,
         {},
         true,
         true,
         VPNProtocol::UDP,
         kit::AlertSpec::kAborted,
         "alert.protocol.change.reconnect.message",
         false,
         VPNProtocol::IKEv2,
         0},
        {"dedicated WireGuard",
         true,
         ServerType::DedicatedIp,
         {},
         true,
         true,
         VPNProtocol::WireGuard,
         {},
         "",
         true,
         VPNProtocol::IKEv2,
         0},
        {"dedicated UDP",
         true,
         ServerType::DedicatedIp,
         {},
         true,
         true,
         VPNProtocol::UDP,
         1000,
         "alert.protocol.change.reconnect.message",
         false,
         VPNProtocol::UDP,
         1},
        {"no last connection",
         true,
         ServerType::Country,
         {},
         false,
         true,
         VPNProtocol::UDP,
         {},
         "",
         false,
         VPNProtocol::IKEv2,
         0},
        {"no window",
         true,
         ServerType::Country,
         {},
         true,
         false,
         VPNProtocol::UDP,
         {},
         "",
         false,
         VPNProtocol::IKEv2,
         0},
        {"shortcut",
         true,
         ServerType::Shortcut,
         {},
         true,
         true,
         VPNProtocol::UDP,
         1000,
         "alert.protocol.change.reconnect.message",
         false,
         VPNProtocol::UDP,
         0},
    };
    // All rows run on one fixture, so everything a former row could have left is reset first:
    // stored protocol, record, recorded sheets, dials, events and posts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs()->setSelectedProtocol(VPNProtocol::IKEv2);
        app().setLastConnection(std::optional<catalogue::LastConnection>());
        if (c.hasRecord) connectedTo(c.type, c.offered);
        // Must come after connectedTo(), which sets the status to connected. The "disconnected"
        // row has a record too and gets its status 0 from this line.
        vpn_->currentStatus = c.connected ? VpnSdkCalls::kConnected : 0;
        delegate_.hasWindow = c.hasWindow;
        delegate_.shown.clear();
        presenter_->shown.clear();
        engine_->dials.clear();
        fixture_.tracker->events.clear();
        fixture_.stores.posts.clear();

        model_->selectProtocol(c.pick);
        runDelays();
        // The first character of an empty text is the terminating zero, so a row with "" expects
        // no question. "dedicated WireGuard" gives 0 + 1, one sheet, the warning.
        const std::size_t sheets = (*c.sheetMessage ? 1u : 0u) + (c.dedicatedWarning ? 1u : 0u);
        // Fatal on purpose: last() and answer() below need a sheet to work on.
        ASSERT_EQ(presenter_->shown.size(), sheets);
        if (*c.sheetMessage) {
            EXPECT_EQ(presenter_->last().message.value, "alert.protocol.change.reconnect.title");
            EXPECT_EQ(presenter_->last().informative.value, c.sheetMessage);
            EXPECT_EQ(tags(), std::vector{Event::appViewProtocolSwitchReconnectPopup});
            EXPECT_EQ(prefs()->selectedProtocol(),
                      VPNProtocol::IKEv2);  // nothing before the answer
            // Each row with a sheet message also has an answer; a new row must keep to that, since
            // the optional is read unchecked.
            presenter_->answer(*c.answer);
            // The second delay. A redial that follows the answer starts here, and a refused one
            // has its chance to show up in the dial count.
            runDelays();
        }
        if (c.dedicatedWarning) {
            EXPECT_EQ(presenter_->last().informative.arguments,
                      std::vector<std::string>{"WireGuard"});
        }
        EXPECT_EQ(prefs()->selectedProtocol(), c.stored);
        // The page always learns what to show, and it is what is stored.
        EXPECT_EQ(delegate_.shown, std::vector{c.stored});
        EXPECT_EQ(engine_->dials.size(), c.dials);
        const bool announced =
            fixture_.count(catalogue::ConnectionRequest::kConnectionRequestedNotification) > 0;
        // An empty optional is not equal to 1000, so rows without a sheet expect no notification.
        // The "shortcut" row is the one where the two counts part: the request is announced, yet
        // no dial follows.
        EXPECT_EQ(announced, c.answer == 1000);
    }
}

TEST_F(SettingsModelTest, YesRedialsTheLastLocationByItsKind) {
    const struct {
        ServerType type;
        core::ConnectVia via;
    } cases[] = {{ServerType::Country, core::ConnectVia::Country},
                 {ServerType::City, core::ConnectVia::City},
                 {ServerType::DedicatedIp, core::ConnectVia::DedicatedIp}};
    // The events are not cleared between rows, unlike the dials, which is why the check after the
    // loop looks at the last one.
    for (const auto& c : cases) {
        engine_->dials.clear();
        engine_->dedicatedHosts.clear();
        prefs()->setSelectedProtocol(VPNProtocol::IKEv2);
        connectedTo(c.type);
        model_->selectProtocol(VPNProtocol::UDP);
        runDelays();
        presenter_->answer(kit::AlertSpec::kFirstButton);
        EXPECT_TRUE(engine_->dials.empty());  // 0.2 s later
        runDelays();
        ASSERT_EQ(engine_->dials.size(), 1u);
        const auto& dial = engine_->dials.front();
        EXPECT_EQ(dial.via, c.via);
        // The old session is still up when the redial starts, so a dial that refused to run while
        // connected would get nowhere.
        EXPECT_FALSE(dial.refuseIfConnected);
        // The stored record said Location and AutoReconnect; the redial is marked as coming from
        // the protocol screen and from the user.
        EXPECT_EQ(dial.lastConnection.selectedInterfaceScreen,
                  core::SelectedInterfaceScreen::ConnectionProtocol);
        EXPECT_EQ(dial.lastConnection.connectionInitiatedBy, core::ConnectionInitiatedBy::User);
        // A dedicated IP is reached through its host, so the engine gets one in that row and none
        // in the other two.
        EXPECT_EQ(engine_->dedicatedHosts.size(), c.type == ServerType::DedicatedIp ? 1u : 0u);
    }
    // Belongs to the last row, the dedicated IP, which connectedTo() names "Germany" like every
    // kind but a city. The protocol given is IKEV, the one in use before the pick, not the UDP
    // just chosen.
    const auto& properties = fixture_.tracker->events.back().second;
    EXPECT_EQ(properties["selected_interface_screen"], "ConnectionProtocol");
    EXPECT_EQ(properties["current_protocol_name"], "IKEV");
    EXPECT_EQ(properties["selected_location"], "Germany");
}

TEST_F(SettingsModelTest, OnlyTheListedReconnectErrorsShowASheet) {
    // The code is the engine's refusal of the redial. 5000 and 998 are refusals that stay without
    // a sheet; the last row has no refusal at all.
    const struct {
        std::optional<long> code;
        bool sheet;
    } cases[] = {{-1002, true}, {-1001, true}, {-1000, true}, {5043, true}, {5104, true},
                 {5129, true},  {5000, false}, {998, false},  {{}, false}};
    for (const auto& c : cases) {
        engine_->refusal = c.code;
        prefs()->setSelectedProtocol(VPNProtocol::IKEv2);
        connectedTo(ServerType::Country);
        model_->selectProtocol(VPNProtocol::UDP);
        runDelays();
        presenter_->answer(kit::AlertSpec::kFirstButton);
        // Removes the reconnect question itself, which was already recorded, so that the count
        // after the delay covers error sheets alone.
        presenter_->shown.clear();
        runDelays();
        EXPECT_EQ(presenter_->shown.size(), c.sheet ? 1u : 0u) << c.code.value_or(0);
    }
}

TEST_F(SettingsModelTest, RadiosAndFallbackFollowTheAnswers) {
    // Collects what the model tells the page to show on its radio buttons and, later, its fallback
    // switch. The lists checked below grow from step to step until the clear().
    std::vector<bool> shown;
    auto record = [&shown](bool value) { shown.push_back(value); };
    // Automatic while disconnected: at once.
    model_->chooseAutomatic(record);
    EXPECT_TRUE(prefs()->automaticProtocol());
    // Choosing automatic also replaces the stored protocol: IKEv2 from SetUp() becomes IPSec.
    EXPECT_EQ(prefs()->selectedProtocol(), VPNProtocol::IPSec);
    model_->chooseAutomatic(record);  // already automatic: nothing
    // One entry after two calls: a choice that changes nothing does not call back.
    EXPECT_EQ(shown, std::vector<bool>{true});

    // Manual asks first: the second button keeps automatic, the first leaves it.
    model_->chooseManual(record);
    presenter_->answer(kit::AlertSpec::kSecondButton);
    EXPECT_TRUE(prefs()->automaticProtocol());
    model_->chooseManual(record);
    presenter_->answer(kit::AlertSpec::kFirstButton);
    EXPECT_FALSE(prefs()->automaticProtocol());
    // The first true is from the automatic choice, the second from the refused change to manual,
    // which sends the page back to automatic, and the false from the accepted one.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false}));

    // Automatic while connected asks to reconnect; no keeps manual.
    connectedTo(ServerType::Country);
    model_->chooseAutomatic(record);
    // The answer can be given at once: unlike the question after selectProtocol(), this one does
    // not wait for a timer.
    presenter_->answer(kit::AlertSpec::kSecondButton);
    EXPECT_FALSE(prefs()->automaticProtocol());
    model_->chooseAutomatic(record);
    presenter_->answer(kit::AlertSpec::kFirstButton);
    EXPECT_TRUE(prefs()->automaticProtocol());
    // The two new values are false for the refused reconnect, as manual stays, and true for the
    // accepted one.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true}));

    // Fallback off warns: the first button keeps it off, another answer turns it on again.
    vpn_->currentStatus = 0;
    shown.clear();
    model_->changeFallback(false, record);
    presenter_->answer(kit::AlertSpec::kFirstButton);
    EXPECT_FALSE(prefs()->connectToFallback());
    model_->changeFallback(false, record);
    presenter_->answer(kit::AlertSpec::kSecondButton);
    EXPECT_TRUE(prefs()->connectToFallback());
    EXPECT_EQ(presenter_->last().informative.value, "fallback.warning");
    // Two values for each warning: false and false when the first button keeps the fallback off,
    // false and true when the second turns it on again.
    EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true}));
}

TEST(ProtocolsBoxHeightsTest, ManualAndFallbackBoxesFoldWithTheAutomaticChoice) {
    // The argument says whether the automatic choice is on. Then the manual box shrinks from 120
    // to 55 and the fallback box from 77 to 0, so it takes no room at all.
    EXPECT_EQ(ProtocolsModel::manualBoxHeight(true), 55);
    EXPECT_EQ(ProtocolsModel::manualBoxHeight(false), 120);
    EXPECT_EQ(ProtocolsModel::fallbackBoxHeight(true), 0);
    EXPECT_EQ(ProtocolsModel::fallbackBoxHeight(false), 77);
}

TEST(VpnSettingsModelTest, AutoConnectBoxHeights) {
    using Via = VpnSettingsModel::AutoConnectVia;
    // Switched off, the box is 55 high whatever the rule. Switched on it is 113, and the Location
    // rule needs 18 more, 131.
    const struct {
        bool on;
        Via via;
        int height;
    } cases[] = {{true, Via::AutoSelect, 113},    {true, Via::Recommended, 113},
                 {true, Via::LastConnected, 113}, {true, Via::Location, 131},
                 {false, Via::Location, 55},      {false, Via::AutoSelect, 55}};
    for (const auto& c : cases) {
        EXPECT_EQ(VpnSettingsModel::autoConnectBoxHeight(c.on, c.via), c.height);
    }
}

TEST_F(SettingsModelTest, AutoConnectRulesAndTheDefaultLocation) {
    VpnSettingsModel page(prefs());
    EXPECT_EQ(VpnSettingsModel::ruleIndex(prefs()->autoConnectVia()), 0);
    page.chooseAutoConnectRule(0);
    EXPECT_EQ(prefs()->autoConnectVia(), VpnSettingsModel::AutoConnectVia::AutoSelect);
    // Index 2 is the Location rule. Nothing is stored yet, so choosing it also stores a default
    // place, the US.
    page.chooseAutoConnectRule(2);
    ASSERT_TRUE(page.autoConnectLocation());
    EXPECT_EQ(page.autoConnectLocation()->code, "US");
    page.setAutoConnectLocation(Server("FR", "France", ServerType::Country, "FR"));
    // Leaves the Location rule and comes back to it, so that the default is offered a second time,
    // now with France stored.
    page.chooseAutoConnectRule(1);
    page.chooseAutoConnectRule(2);  // a later choice keeps the stored location
    EXPECT_EQ(page.autoConnectLocation()->code, "FR");
    page.chooseAutoConnectRule(7);  // out of range: nothing
    EXPECT_EQ(prefs()->autoConnectVia(), VpnSettingsModel::AutoConnectVia::Location);

    // The tracker blocker is the account's stored setting.
    EXPECT_FALSE(page.trackerBlocker());
    page.setTrackerBlocker(true);
    // A second preferences object over the same stores reads the value back, so it must have been
    // stored for this user and not just kept in the page's object.
    EXPECT_TRUE(core::PreservedPreferences(fixture_.stores.defaults, fixture_.stores.user(),
                                           fixture_.stores.center)
                    .allowTrackerBlocker());
}

// The kill switch: status × requested value × helper → store, SDK calls, events, switch.
TEST_F(SettingsModelTest, KillSwitchTable) {
    // Four outcomes of the version check and the installer: the helper answers; it does not and
    // the installer succeeds; the installer reports failure; the installer cannot run and gives an
    // error. The last two must look the same from outside.
    enum class Helper { Ready, Installs, InstallFails, InstallerMissing };
    // Status 0 lets the switch work, while 2 and 3, connecting and connected, refuse it. The shown
    // triple is the switch position, whether the change was refused, and the result of an
    // installation if one was tried. So {false, false, false} means off, not refused, installing
    // failed.
    const struct {
        const char* name;
        int status;
        bool storedBefore, on;
        Helper helper;
        bool stored;
        std::vector<std::string> calls;
        std::vector<std::pair<Event, nlohmann::json>> events;
        KillSwitchShown shown;
    } cases[] = {
        {"on, helper ready",
         0,
         false,
         true,
         Helper::Ready,
         true,
         {"check"},
         {{Event::appToggleIks, {{"status", "enabled"}}}},
         {true, false, std::nullopt}},
        {"on, helper installed",
         0,
         false,
         true,
         Helper::Installs,
         true,
         {"check", "install"},
         {{Event::appToggleIks, {{"status", "enabled"}}},
          {Event::appHelpertool, {{"installed", "true"}}}},
         {true, false, true}},
        {"on, install fails",
         0,
         false,
         true,
         Helper::InstallFails,
         false,
         {"check", "install"},
         {{Event::appHelpertool, {{"installed", "false"}}}},
         {false, false, false}},
        {"on, installer missing",
         0,
         false,
         true,
         Helper::InstallerMissing,
         false,
         {"check", "install"},
         {{Event::appHelpertool, {{"installed", "false"}}}},
         {false, false, false}},
        {"off",
         0,
         true,
         false,
         Helper::Ready,
         false,
         {"firewall off"},
         {{Event::appToggleIks, {{"status", "disabled"}}}},
         {false, false, std::nullopt}},
        {"on while connected",
         3,
         false,
         true,
         Helper::Ready,
         false,
         {},
         {},
         {false, true, std::nullopt}},
        {"off while connecting",
         2,
         true,
         false,
         Helper::Ready,
         true,
         {},
         {},
         {true, true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vpn_->currentStatus = c.status;
        vpn_->calls.clear();
        vpn_->helperReady = c.helper == Helper::Ready;
        // The installer's answer has three forms: true, false, or an error in place of a value.
        // For Ready it is the error, which does no harm because the installer is not called there.
        vpn_->installResult = c.helper == Helper::Installs ? Result<bool>(true)
                              : c.helper == Helper::InstallFails
                                  ? Result<bool>(false)
                                  : Result<bool>(Error{"t", 1, "no installer", {}});
        // The value from before the click. A refused change must leave it alone and show it: "off
        // while connecting" starts at true and ends with the switch on.
        prefs()->setEnableIKS(c.storedBefore);
        fixture_.tracker->events.clear();
        presenter_->shown.clear();
        auto services = this->services();
        // A new model for each row, so that what is remembered between rows is just what lies in
        // the stores and fakes, which are reset above.
        auto model = KillSwitchModel::create({prefs(), vpn_, fixture_.tracker, services.alerts});
        std::vector<KillSwitchShown> shown;
        // The fake SDK answers within the call, so the checks follow directly, without moving the
        // clock or draining the queue.
        model->switchTo(c.on, &delegate_, [&shown](KillSwitchShown s) { shown.push_back(s); });
        EXPECT_EQ(prefs()->enableIKS(), c.stored);
        EXPECT_EQ(vpn_->calls, c.calls);
        // Compared in order: after an installation the toggle event comes first and the helper
        // event second.
        EXPECT_EQ(fixture_.tracker->events, c.events);
        EXPECT_EQ(shown, std::vector{c.shown});
        EXPECT_EQ(presenter_->shown.size(), c.shown.refused ? 1u : 0u);
        if (c.shown.refused) {
            EXPECT_EQ(presenter_->last().message.value, "alert.iks.cannot.change.title");
        }
    }
}

}  // namespace
}  // namespace qox::settings
