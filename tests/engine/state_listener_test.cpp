/*
 * Calls the listener's callbacks directly, as the SDK would, and checks what they leave behind:
 * posted states, tracked events, stored preferences and helper commands. Posts and events can
 * mostly be read as soon as the callback returns. A kill switch load takes longer: it passes the
 * main queue, a one-second fake timer and the firewall manager's queue, so those tests drain,
 * advance and wait in that order. One set-up has run before a test begins; some tests run more to
 * see what a new one replaces.
 */
#include "../platform/log_capture.h"
#include "engine/helper_comunicator.h"
#include "engine/kill_switch_loader.h"
#include "engine_test_support.h"
#include "sdk/connection_manager.h"
#include "sdk/sdk_backend.h"
#include "sdk/sdk_errors.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qox::engine::test {
namespace {

using State = EngineConnectionState;
using VPNProtocol = core::PreservedPreferences::VPNProtocol;

// A full set of details, so that a test changes just the field it is about. Type 0 is a drop that
// nobody asked for. The type does not set manualDisconnection, which is a separate field that a
// test has to set itself.
sdk::ConnectionDetails details(int disconnectionType = 0) {
    sdk::ConnectionDetails d;
    d.city = sdk::CityRef{7, "Berlin", "DE"};
    d.countryName = "Germany";
    d.serverIp = "10.1.1.1";
    d.serverAddress = "de1.example";
    d.protocol = sdk::ProtocolRecord("IKEV");
    d.nasId = "nas-1";
    d.attempts = 2;
    d.disconnectionType = disconnectionType;
    return d;
}

// The file backend that also keeps the credential each dial went out with.
class CredentialRecorder : public sdk::FileSdkBackend {
  public:
    using FileSdkBackend::FileSdkBackend;
    // Keeps the credential before the dial goes on. The lock ends before the base runs, because
    // this mutex is not recursive and a completion that read credentials() under it would
    // deadlock.
    void openSession(const SessionRequest& request, SessionCompletion completion) override {
        {
            std::lock_guard lock(mutex_);
            credentials_.emplace_back(request.username, request.password);
        }
        FileSdkBackend::openSession(request, std::move(completion));
    }
    std::vector<std::pair<std::string, std::string>> credentials() const {
        std::lock_guard lock(mutex_);
        return credentials_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> credentials_;
};

// Begins each test after one engine set-up and with an empty notification record, so that counts
// of posts cover the test's own calls. The base SetUp has to come first, since the set-up needs
// its SDK.
class StateListenerTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        setUp();
        clearSeen();
    }
    // Looked up at each use, because a set-up in the middle of a test puts another listener in the
    // runtime. The runtime must hold one, as the pointer is not tested.
    StateListener& l() { return *listener(); }
    // The firewall manager's queue is serial: once this query is answered, whatever was asked
    // of it before has run.
    bool firewallQueueDrained() {
        // The query can leave calls of its own in the helper's record, so tests that use this
        // count or filter by command name instead of comparing the whole list.
        bool answered = false;
        sdk_->firewallManager().isAnyFirewallEnabled([&](bool) {
            std::lock_guard lock(waiter_.mutex());
            answered = true;
            waiter_.notify();
        });
        return waiter_.waitFor([&] { return answered; });
    }
};

// Six statuses go in and two posts come out: a status that is not part of an attempt has to stay
// silent, or the dashboard would show Connecting for it.
TEST_F(StateListenerTest, OnlyAttemptStatusesPostConnecting) {
    appPreferences_->setOnGoingConnectionId("42.5");
    for (int status : {0, 1, 3, 5, 2, 12}) {
        l().stateChanged(status);
    }
    const auto posts = seen(notification::kVPNStateNotification);
    ASSERT_EQ(posts.size(), 2u);
    for (const auto& post : posts) {
        const auto& info = *post.info;
        EXPECT_EQ(info.state, State::Connecting);
        // The id comes from the stored ongoing connection and is known while dialling. Address,
        // protocol and location are not, and stay empty rather than keeping values of an earlier
        // connection.
        EXPECT_EQ(info.connectionId, "42.5");
        EXPECT_EQ(info.connectionDns, "");
        EXPECT_EQ(info.selectedProtocol, "");
        EXPECT_EQ(info.dialedProtocol, "");
        EXPECT_EQ(info.quantumResistentServer, false);
        EXPECT_FALSE(info.connectedTo);
        EXPECT_FALSE(info.connectedIp);
    }
}

TEST_F(StateListenerTest, EachPostBuildsItsRecord) {
    preferences_->setAutomaticProtocol(true);
    l().postConnected(details());
    // The selected protocol is read from the preferences at the time of the post: "Automatic"
    // while that choice is on, otherwise the name of the chosen protocol.
    preferences_->setAutomaticProtocol(false);
    preferences_->setSelectedProtocol(VPNProtocol::WireGuard);
    auto bare = details();
    // Details may come without a protocol; the record then holds empty text for the dialled one,
    // while the selected one is still filled in.
    bare.protocol.reset();
    l().postUnableToBrowse(bare);
    l().postCancelled();
    l().postRedialing(nullptr, json::object());

    const auto posts = seen(notification::kVPNStateNotification);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].info->state, State::Connected);
    EXPECT_EQ(posts[0].info->selectedProtocol, "Automatic");
    EXPECT_EQ(posts[0].info->connectedTo, "Germany");  // the country alone
    EXPECT_EQ(posts[0].info->connectedIp, "10.1.1.1");
    EXPECT_EQ(posts[0].info->connectionDns, "de1.example");
    EXPECT_EQ(posts[0].info->dialedProtocol, "IKEV");
    EXPECT_EQ(posts[1].info->state, State::UnableToBrowse);
    EXPECT_EQ(posts[1].info->selectedProtocol, "WireGuard");
    EXPECT_EQ(posts[1].info->dialedProtocol, "");
    EXPECT_EQ(posts[2].info->state, State::Disconnected);
    EXPECT_TRUE(posts[2].info->cancelled);
    EXPECT_FALSE(posts[2].info->manualDisconnection);
    EXPECT_EQ(posts[3].info->state, State::Redialing);
    EXPECT_EQ(posts[3].userInfo, json::object());
}

TEST_F(StateListenerTest, AManualDisconnectionCountsAndRefreshesTheRecommendation) {
    auto manual = details(sdk::disconnection_type::kRequested);
    // The drop that nobody requested goes first, to show that it leaves the count at 0. The
    // requested one then has to raise it to exactly 1.
    l().postDisconnected(details());
    EXPECT_EQ(appPreferences_->manualDisconnectionCount(), 0);
    manual.manualDisconnection = true;
    l().postDisconnected(manual);
    EXPECT_EQ(appPreferences_->manualDisconnectionCount(), 1);
    // The recommendation may be announced later than the callback returns, hence the wait. seen()
    // locks the mutex that waitFor already holds, which works because it is recursive.
    ASSERT_TRUE(waiter_.waitFor(
        [&] { return !seen(notification::kEngineRecommendedServerUpdated).empty(); }));
    EXPECT_TRUE(appPreferences_->recommendedServer<Server>());
    const auto posts = seen(notification::kVPNStateNotification);
    EXPECT_TRUE(posts.back().info->manualDisconnection);
}

TEST_F(StateListenerTest, AConnectionIsRecordedAnnouncedAndRemembered) {
    auto d = details();
    // Three entries in body.servers become three extra event properties, numbered from 1; the
    // sizes checked below count on them.
    d.fastestServerResponse = json{{"body", {{"servers", {{{"a", 1}}, {{"b", 2}}, {{"c", 3}}}}}}};
    d.protocol = sdk::ProtocolRecord("WireGuard");
    l().didConnect(d);

    // No request was recorded beforehand, so the listener had to build this record itself:
    // Recommended, Country and User are the values it falls back to, and the NAS id comes from the
    // details.
    const auto record = appPreferences_->lastConnection<Server>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->selectedInterface, core::SelectedInterface::Recommended);
    EXPECT_EQ(record->connectVia, core::ConnectVia::Country);
    EXPECT_EQ(record->connectionInitiatedBy, core::ConnectionInitiatedBy::User);
    EXPECT_EQ(record->nasIdentifier, "nas-1");
    EXPECT_EQ(preferences_->dialedProtocol(), VPNProtocol::WireGuard);
    EXPECT_TRUE(stores_.defaults->boolForKey("IsConnectedSuccessfullyOnThisDeviceEver"));

    EXPECT_EQ(tracker_->tags(), (std::vector<Event>{Event::appTtc, Event::appConnected}));
    const json ttc = tracker_->last(Event::appTtc);
    const json connected = tracker_->last(Event::appConnected);
    // The second number is the share of the three speed test servers, so a changed sum tells a
    // property was added to or lost from the fixed set.
    EXPECT_EQ(ttc.size(), 22u + 3u);
    EXPECT_EQ(connected.size(), 27u + 3u);
    // The two events share many keys but not these. Building one from the other without removing
    // them would be caught here.
    EXPECT_FALSE(ttc.contains("connect_via"));
    EXPECT_FALSE(ttc.contains("dialed_location"));
    EXPECT_FALSE(connected.contains("time_to_connect_server"));
    EXPECT_EQ(connected["connect_via"], "Country");
    EXPECT_EQ(connected["selected_location"], "");
    EXPECT_EQ(connected["dialed_location"], "Berlin");
    // Entries are numbered from 1 and stored as JSON text, not as nested objects: the third server
    // becomes the string {"c":3}.
    EXPECT_EQ(connected["speed_test_server_3"], (json{{"c", 3}}).dump());
    EXPECT_EQ(connected["is_connection_over_connection"], false);
    // The properties are also kept in the preferences, where they outlast the event itself.
    EXPECT_EQ(appPreferences_->analyticsConnectedProperties(), connected);
    ASSERT_EQ(states(), std::vector<State>{State::Connected});
    // A location without identifier does not enter the recents.
    EXPECT_TRUE(favorites_->recents().empty());

    // The requested location goes to the head of the recents; unknown protocols count as IKEv2.
    for (const char* protocol : {"L2TP", ""}) {
        appPreferences_->setLastConnection<Server>(countryRecord("Chile"));
        d.protocol = *protocol ? std::optional(sdk::ProtocolRecord(protocol)) : std::nullopt;
        // Set to TCP before each round, so that IKEv2 afterwards can come from didConnect alone
        // and not from the round before.
        preferences_->setDialedProtocol(VPNProtocol::TCP);
        l().didConnect(d);
        EXPECT_EQ(preferences_->dialedProtocol(), VPNProtocol::IKEv2);
    }
    // Both rounds connected to Chile, yet the recents hold it once: connecting again does not add
    // a duplicate.
    ASSERT_EQ(favorites_->recents().size(), 1u);
    EXPECT_EQ(favorites_->recents()[0].id, "Chile");
}

TEST_F(StateListenerTest, SpeedTestEntriesNeedTheirShape) {
    // Entries count when the response holds an array of objects under body.servers. A response
    // without body, a text instead of the array and numbers instead of objects each give 0 without
    // throwing. An empty object still counts, so the last row gives 2.
    const std::pair<std::optional<json>, std::size_t> cases[] = {
        {std::nullopt, 0},
        {json{{"servers", json::array({json::object()})}}, 0},
        {json{{"body", {{"servers", "none"}}}}, 0},
        {json{{"body", {{"servers", json::array({1, 2})}}}}, 0},
        {json{{"body", {{"servers", json::array({json::object(), json{{"x", 1}}})}}}}, 2},
    };
    for (const auto& [response, count] : cases) {
        EXPECT_EQ(ConnectionEventProperties::speedTestServerProperties(response).size(), count)
            << (response ? response->dump() : "none");
    }
}

// The outcome of a drop that is not a cancellation, row by row.
TEST_F(StateListenerTest, DropsEndAsTheOutcomeTableSays) {
    struct Row {
        const char* name;
        int type;
        bool killSwitch;
        bool autoReconnect;
        bool networkUp;
        VPNProtocol protocol;
        bool dedicated;
        // The states posted, in order. UnableToConnect follows Disconnected when an unrequested
        // drop meets the kill switch and no new dial starts, since the user is then left without
        // internet.
        std::vector<State> states;
        const char* iksReason;  // event 69; null: none
        bool firewallDisabled;
        // Whether the drop starts a new dial, which shows as a new ongoing connection id.
        bool reconnects;
        // Separate from `reconnects`: with a dedicated IP the stored record is marked as
        // auto-reconnect although no dial follows.
        bool markedAutoReconnect;
    };
    const auto ikev = VPNProtocol::IKEv2;
    const auto wg = VPNProtocol::WireGuard;
    const State D = State::Disconnected, U = State::UnableToConnect;
    // Take "kill switch, reconnect": type 0, network up, IKEv2 and no dedicated IP give
    // Disconnected, the reason "VPN issue" and a new dial. With WireGuard or a dedicated IP the
    // dial falls away and UnableToConnect follows. With the network down or auto-reconnect off the
    // reason is "Internet issue" and the record stays unmarked. Types 1 and 2 stop earlier: they
    // post Disconnected and, with the kill switch on, lift the firewall.
    const Row rows[] = {
        {"type 1", 1, false, true, true, ikev, false, {D}, nullptr, false, false, false},
        {"type 1 kill switch", 1, true, true, true, ikev, false, {D}, nullptr, true, false, false},
        {"type 2 kill switch", 2, true, true, true, ikev, false, {D}, nullptr, true, false, false},
        {"no auto-reconnect",
         0,
         false,
         false,
         true,
         ikev,
         false,
         {D},
         nullptr,
         false,
         false,
         false},
        {"network down, kill switch",
         0,
         true,
         true,
         false,
         ikev,
         false,
         {D, U},
         "Internet issue",
         false,
         false,
         false},
        {"no auto-reconnect, kill switch",
         0,
         true,
         false,
         true,
         ikev,
         false,
         {D, U},
         "Internet issue",
         false,
         false,
         false},
        {"dedicated IP", 0, false, true, true, ikev, true, {D}, nullptr, false, false, true},
        {"reconnect", 0, false, true, true, ikev, false, {D}, nullptr, false, true, true},
        {"kill switch, WireGuard",
         0,
         true,
         true,
         true,
         wg,
         false,
         {D, U},
         "VPN issue",
         false,
         false,
         true},
        {"kill switch, dedicated IP",
         0,
         true,
         true,
         true,
         ikev,
         true,
         {D, U},
         "VPN issue",
         false,
         false,
         true},
        {"kill switch, reconnect",
         0,
         true,
         true,
         true,
         ikev,
         false,
         {D},
         "VPN issue",
         false,
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the inputs are set anew for each; a value left over from
        // the row before would change its outcome.
        preferences_->setEnableIKS(row.killSwitch);
        preferences_->setAutoReconnectOnConnectionDrop(row.autoReconnect);
        preferences_->setSelectedProtocol(row.protocol);
        reachability_->setStatus(row.networkUp ? platform::ReachabilityStatus::reachable
                                               : platform::ReachabilityStatus::notReachable);
        auto record =
            countryRecord("Spain", row.dedicated ? ServerType::DedicatedIp : ServerType::Country);
        appPreferences_->setLastConnection<Server>(record);
        // "x" and "old" are markers. Afterwards an empty list shows that the exclusions were
        // cleared, and an id other than "old" that a new dial began.
        appPreferences_->setExculdedIdentifiersForSwitchServer(std::vector<std::string>{"x"});
        appPreferences_->setOnGoingConnectionId("old");
        engine()->vpnManager()->setInternetConnectivityCheck(true);
        // The helper's record grows over the rows, so a row is judged by what it adds to this
        // count.
        const auto firewallCalls = helper_->calls().size();
        clearSeen();
        tracker_->clear();

        l().didDisconnect(details(row.type));

        EXPECT_EQ(states(), row.states);
        const auto tags = tracker_->tags();
        EXPECT_EQ(tags.front(), Event::appDisconnected);
        const json iks = tracker_->last(Event::appBlockInternetIks);
        EXPECT_EQ(iks.is_null() ? "" : iks["reason"].get<std::string>(),
                  row.iksReason ? row.iksReason : "");
        // Of the rows that end in UnableToConnect, the WireGuard one alone carries an error, whose
        // action sends the user to the advanced screen; the others leave the error empty.
        if (row.protocol == wg && row.killSwitch) {
            const auto& error = seen(notification::kVPNStateNotification).back().info->error;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, 997);
            EXPECT_EQ(error->action, "show-advance-screen");
        } else if (row.states.size() == 2) {
            EXPECT_FALSE(seen(notification::kVPNStateNotification).back().info->error);
        }
        if (row.firewallDisabled) {
            // The disable runs on the firewall manager's queue, so it may reach the helper after
            // didDisconnect has returned.
            EXPECT_TRUE(waiter_.waitFor([&] { return helper_->calls().size() > firewallCalls; }));
            EXPECT_EQ(helper_->calls().back(), "disableFirewall");
        } else {
            EXPECT_EQ(helper_->calls().size(), firewallCalls);
        }
        EXPECT_EQ(appPreferences_->onGoingConnectionId() != "old", row.reconnects);
        // Switched on before the drop: a new dial turns the check off, and an outcome without a
        // dial leaves it on.
        EXPECT_EQ(engine()->vpnManager()->internetConnectivityCheck(), !row.reconnects);
        const auto stored = appPreferences_->lastConnection<Server>();
        EXPECT_EQ(stored->connectionInitiatedBy == core::ConnectionInitiatedBy::AutoReconnect,
                  row.markedAutoReconnect);
        if (row.markedAutoReconnect) {
            EXPECT_EQ(stored->nasIdentifier, "");
        }
        // Type 1 alone clears the exclusions. Type 2 keeps them, although it lifts the firewall in
        // the same way.
        EXPECT_EQ(appPreferences_->exculdedIdentifiersForSwitchServer()->empty(), row.type == 1);
    }
}

// Disconnecting on purpose lifts the kill switch's rules; when that fails with no helper left
// to ask, the rules it loaded still block, and the dashboard is told so.
TEST_F(StateListenerTest, ARequestedDisconnectWhoseReleaseFailsSaysTheFirewallIsStillOn) {
    for (const bool releaseFails : {false, true}) {
        SCOPED_TRACE(releaseFails ? "release fails" : "released");
        preferences_->setEnableIKS(true);
        helper_->fail("");
        std::optional<bool> enabled;
        sdk_->firewallManager().enableFirewall("10.9.9.9", "IKEV", [&](bool ok) {
            std::lock_guard lock(waiter_.mutex());
            enabled = ok;
            waiter_.notify();
        });
        // The enable has to be answered before the disconnection, or there would be no loaded
        // rules whose release could fail.
        ASSERT_TRUE(waiter_.waitFor([&] { return enabled.has_value(); }));
        ASSERT_TRUE(*enabled);
        // Set after the enable has succeeded, so that the release alone is refused and the rules
        // are in place at that moment.
        if (releaseFails) helper_->fail("disableFirewall");
        clearSeen();

        l().didDisconnect(details(sdk::disconnection_type::kRequested));

        ASSERT_TRUE(firewallQueueDrained());
        // The answer travels firewall queue -> main queue, possibly through a second query.
        ASSERT_TRUE(firewallQueueDrained());
        // The verdict is handed to the main queue, which runs when the test drains it. Read before
        // this line, the count would be 0 in both rounds.
        mainQueue_->drain();
        EXPECT_EQ(seen(notification::kFirewallStillOn).size(), releaseFails ? 1u : 0u);
    }
}

TEST_F(StateListenerTest, ACancelledAttemptOnlyReportsTheCancellation) {
    preferences_->setEnableIKS(true);
    // Type 1 with the kill switch on would normally send disableFirewall, as in the outcome table.
    // The cancelled flag is looked at first, so the helper must stay untouched.
    auto d = details(1);
    d.cancelled = true;
    // The feedback id follows the ongoing connection id. With none stored, "stale" has to be
    // replaced by nothing instead of surviving as the id of an older attempt.
    appPreferences_->setOnGoingConnectionId(std::nullopt);
    appPreferences_->setLastFeedbackConnectionId("stale");
    appPreferences_->setExculdedIdentifiersForSwitchServer(std::vector<std::string>{"x"});
    l().didDisconnect(d);
    EXPECT_EQ(tracker_->tags(), std::vector<Event>{Event::appCancelled});
    EXPECT_EQ(tracker_->last(Event::appCancelled).size(), 27u);
    ASSERT_EQ(states(), std::vector<State>{State::Disconnected});
    EXPECT_TRUE(seen(notification::kVPNStateNotification)[0].info->cancelled);
    EXPECT_FALSE(appPreferences_->lastFeedbackConnectionId());
    EXPECT_TRUE(appPreferences_->exculdedIdentifiersForSwitchServer()->empty());
    EXPECT_TRUE(helper_->calls().empty());

    // Without details nothing happens at all.
    l().didDisconnect(std::nullopt);
    EXPECT_EQ(tracker_->tags().size(), 1u);
}

TEST_F(StateListenerTest, TrafficTotalsFollowTheCounters) {
    using Sample = std::pair<std::uint64_t, std::uint64_t>;
    using Sequence = std::vector<std::pair<Sample, Sample>>;  // sample, totals announced
    // The first sample sets the base and later ones add their growth. In the first sequence 800 -
    // 500 adds 300; then 100 is below 800 and adds 0, while 460 - 450 still adds 10; from the new
    // base 150 - 100 adds 50, which makes 350. In the second, the zero in (400, 0) leaves the
    // totals alone and the next sample announces (0, 0), but the sums are kept: 300 + 50 and 150 +
    // 10 give (350, 160).
    const Sequence sequences[] = {
        {{{500, 300}, {0, 0}},
         {{800, 450}, {300, 150}},
         {{100, 460}, {300, 160}},  // a counter going back adds nothing and re-bases
         {{150, 470}, {350, 170}}},
        {{{500, 300}, {0, 0}},
         {{800, 450}, {300, 150}},
         {{400, 0}, {300, 150}},  // a zero counter: the next sample only re-bases
         {{450, 10}, {0, 0}},
         {{500, 20}, {350, 160}}},
    };
    for (const auto& sequence : sequences) {
        // Base and totals live in the runtime, so each sequence needs a new one.
        EngineRuntime runtime;
        for (const auto& [sample, totals] : sequence) {
            EXPECT_EQ(runtime.addTrafficSample(sample.first, sample.second),
                      (DataTransmission{totals.first, totals.second}))
                << sample.first << "," << sample.second;
        }
    }
    // Through the listener: announced as the object of the notification; a disconnection
    // starts the totals again, and the new connection's low counters add nothing.
    l().packetsTransmitted(500, 300);
    l().packetsTransmitted(800, 450);
    auto announced = [&] {
        // A cast by value throws when the object has another type, so this checks the type as well
        // as the numbers.
        return std::any_cast<DataTransmission>(
            seen(notification::kVPNTransmittedPackets).back().object);
    };
    EXPECT_EQ(announced(), (DataTransmission{300, 150}));
    l().didDisconnect(details(1));
    l().packetsTransmitted(20, 10);
    EXPECT_EQ(announced(), (DataTransmission{0, 0}));
    // The sample (20, 10) after the disconnection became the new base, so this one adds 120 - 20 =
    // 100 and 30 - 10 = 20. Measured from the old base of 800 and 450 it would have added nothing.
    l().packetsTransmitted(120, 30);
    EXPECT_EQ(announced(), (DataTransmission{100, 20}));
}

TEST_F(StateListenerTest, TheKillSwitchFollowsTheConnectedLocationOneSecondLater) {
    sdk::Location location;
    location.ip = "10.9.9.9";
    struct Case {
        const char* name;
        bool killSwitch;
        // Runs after the location was reported and before its second is over.
        std::function<void()> meanwhile;
        bool enabled;
    };
    const Case cases[] = {
        {"kill switch off", false, [] {}, false},
        {"kill switch on", true, [] {}, true},
        {"manual disconnect within the second", true, [&] { l().didDisconnect(details(1)); },
         false},
        {"cancelled within the second", true,
         [&] {
             auto d = details(0);
             d.cancelled = true;
             l().didDisconnect(d);
         },
         false},
        {"a plain drop within the second", true,
         [&] {
             preferences_->setAutoReconnectOnConnectionDrop(false);
             // Nobody asked for this drop, so unlike the two cases above it must not cancel the
             // pending load: this is when the kill switch is needed. Auto-reconnect is off so that
             // no new dial interferes.
             l().didDisconnect(details(0));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences_->setEnableIKS(c.killSwitch);
        preferences_->setDialedProtocol(VPNProtocol::WireGuard);
        clearSeen();
        auto enables = [&] {
            const auto calls = helper_->calls();
            return std::count(calls.begin(), calls.end(), "enableFirewall");
        };
        const auto before = enables();
        l().didReceiveConnectedLocation(location, std::nullopt);
        // The address is announced at once, whether or not the kill switch is on; just the
        // firewall waits for the second to pass.
        EXPECT_EQ(seen(notification::kFetchIP).at(0).userInfo, json({{"ip", "10.9.9.9"}}));
        // Lets the turn reach the timers before `meanwhile` runs, so the cancelling cases meet a
        // timer that is really pending.
        mainQueue_->drain();
        c.meanwhile();
        mainQueue_->drain();
        // Stops one millisecond short of the second, to show that the turn is still pending, or
        // was cancelled, and has not run early.
        timers_->advance(std::chrono::milliseconds(999));
        EXPECT_EQ(timers_->pendingCount(), c.enabled ? 1u : 0u);
        timers_->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(firewallQueueDrained());
        EXPECT_EQ(enables(), before + (c.enabled ? 1 : 0));
        // Undoes the change of the plain drop case, since the preferences are shared by the cases.
        preferences_->setAutoReconnectOnConnectionDrop(true);
    }
    // No location at all still announces, with no address.
    l().didReceiveConnectedLocation(std::nullopt, std::nullopt);
    EXPECT_TRUE(seen(notification::kFetchIP).back().userInfo["ip"].is_null());
}

TEST_F(StateListenerTest, ADisableWinsOverAnEnableDecidedBeforeIt) {
    // The disconnection's disable comes after the one-second turn was claimed, so its cancel
    // of the turn is too late; the enable queued behind the disable must not load the rules.
    sdk::Location location;
    location.ip = "10.9.9.9";
    preferences_->setEnableIKS(true);
    // Filtered by name, because the draining query may itself appear in the helper's record.
    auto firewallCalls = [&] {
        EXPECT_TRUE(firewallQueueDrained());
        std::vector<std::string> calls;
        for (const auto& call : helper_->calls()) {
            if (call == "enableFirewall" || call == "disableFirewall") calls.push_back(call);
        }
        return calls;
    };
    l().didReceiveConnectedLocation(location, std::nullopt);
    mainQueue_->drain();
    // As every screen, alert and the quit lift it: through the helper communicator.
    HelperComunicator(sdk_->firewallManager()).disableFirewall();
    // The communicator was given the firewall manager alone and cannot stop the timer, so the turn
    // still runs. Its enable was decided before the disable and is therefore dropped before it
    // reaches the helper.
    timers_->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(firewallCalls(), std::vector<std::string>{"disableFirewall"});

    // The next connection's location enables again.
    l().didReceiveConnectedLocation(location, std::nullopt);
    mainQueue_->drain();
    // A location reported after the disable is a new decision, so the earlier disable must not
    // hold this one back.
    timers_->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(firewallCalls(), (std::vector<std::string>{"disableFirewall", "enableFirewall"}));
}

TEST_F(StateListenerTest, AKillSwitchThatDidNotTurnOnLeavesAWarning) {
    // Compared with the log's text, so a change of wording in the loader has to be made here as
    // well.
    const std::string warning = "[KillSwitch] the kill switch firewall could not be turned on";
    struct Case {
        const char* name;
        // Without an address there is nothing for the rules to let through, so the load fails even
        // though the helper refuses nothing.
        std::optional<std::string> ip;
        std::string failing;
        bool disableAfter;
        bool warned;
    };
    const Case cases[] = {
        {"turned on", "10.9.9.9", "", false, false},
        {"the helper refuses", "10.9.9.9", "enableFirewall", false, true},
        {"no address to let through", std::nullopt, "", false, true},
        {"a disable came after it", "10.9.9.9", "", true, false},
    };
    preferences_->setEnableIKS(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case, so a warning from an earlier case cannot count for a later one.
        platform::testing::LogCapture log;
        helper_->fail(c.failing);
        sdk::Location location;
        location.ip = c.ip;
        l().didReceiveConnectedLocation(location, std::nullopt);
        mainQueue_->drain();
        // Here the enable is dropped because somebody lifted the firewall on purpose. That is not
        // a failure, so no warning may appear.
        if (c.disableAfter) HelperComunicator(sdk_->firewallManager()).disableFirewall();
        timers_->advance(std::chrono::milliseconds(1000));
        ASSERT_TRUE(firewallQueueDrained());
        EXPECT_EQ(log.contains(warning), c.warned);
    }
    helper_->fail("");
}

// A load that fails (the helper had no turn at the rules in time) is tried again with a growing
// pause while the setting is on and the connection stands; until one succeeds the hold says
// the rules are not active, never active.
TEST_F(StateListenerTest, AFailedKillSwitchLoadIsTriedAgainUntilItHolds) {
    using Hold = KillSwitchHold;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    sdk::Location location;
    location.ip = "10.9.9.9";
    auto enables = [&] {
        const auto calls = helper_->calls();
        return std::count(calls.begin(), calls.end(), "enableFirewall");
    };
    auto holds = [&] {
        std::vector<Hold> out;
        for (const auto& note : seen(notification::kKillSwitchHoldChanged)) {
            out.push_back(std::any_cast<Hold>(note.object));
        }
        return out;
    };
    // Time passes; whatever the firewall answered has been handled and any retry scheduled.
    auto wait = [&](milliseconds time) {
        // The order follows the path of a load: the timer starts it, the firewall queue runs it,
        // and the main queue handles the answer and schedules the retry. Draining the main queue
        // earlier would leave that retry unscheduled when pendingCount() is read.
        timers_->advance(time);
        ASSERT_TRUE(firewallQueueDrained());
        mainQueue_->drain();
    };
    struct Case {
        const char* name;
        // Failed loads before the one that succeeds; more than the tries: none succeeds.
        int failures;
        // What ends the tries after the first failure (none: nothing does).
        std::function<void()> meanwhile;
        // Counts the first load and its retries. With two failures that is 3; when the tries run
        // out it is 9, the first load and eight retries.
        std::int64_t expectedEnables;
        // The hold is posted when it changes and not at each failure, so nine failed loads in a
        // row still give a single NotActive.
        std::vector<Hold> expectedHolds;
    };
    const Case cases[] = {
        {"loads at once", 0, nullptr, 1, {Hold::NotActive, Hold::Active}},
        {"loads at the third try", 2, nullptr, 3, {Hold::NotActive, Hold::Active}},
        {"the tries run out", 100, nullptr, 9, {Hold::NotActive}},
        {"a requested disconnection ends them",
         100,
         [&] { l().didDisconnect(details(1)); },
         1,
         {Hold::NotActive, Hold::Off}},
        {"a drop ends them",
         100,
         [&] {
             preferences_->setAutoReconnectOnConnectionDrop(false);
             l().didDisconnect(details(0));
         },
         1,
         {Hold::NotActive, Hold::Off}},
        {"the setting turned off ends them",
         100,
         [&] {
             preferences_->setEnableIKS(false);
             HelperComunicator(sdk_->firewallManager()).disableFirewall();
         },
         1,
         {Hold::NotActive, Hold::Off}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences_->setEnableIKS(true);
        preferences_->setAutoReconnectOnConnectionDrop(true);
        l().didDisconnect(details(1));  // a fresh start: no connection, hold off
        // Lets the disable of that disconnection run and its posts arrive before the records are
        // cleared and the enables counted.
        wait(milliseconds(0));
        clearSeen();
        helper_->fail(c.failures > 0 ? "enableFirewall" : "");
        const auto before = enables();
        // Up with the setting on: not active until a load succeeds.
        l().didConnect(details());
        EXPECT_EQ(holds(), std::vector<Hold>{Hold::NotActive});
        l().didReceiveConnectedLocation(location, std::nullopt);
        mainQueue_->drain();
        // The location alone changes nothing: the hold stays as didConnect left it until a load
        // has been answered.
        EXPECT_EQ(holds(), std::vector<Hold>{Hold::NotActive});
        // The first load runs one second after the location, as without failures; the growing
        // pauses apply to the tries after it.
        wait(seconds(1));
        if (c.meanwhile) {
            c.meanwhile();
            wait(milliseconds(0));
        }
        // The pauses grow 1, 2, 4, ... seconds; the next load runs only once its pause is over.
        for (int failed = 1; failed <= 8 && timers_->pendingCount() > 0; ++failed) {
            const auto pause = KillSwitchLoader::retryDelay(failed).value();
            // The helper recovers before the last pause ends. With two failures this happens in
            // the second round, so the third load succeeds.
            if (failed == c.failures) helper_->fail("");
            const auto loads = enables();
            // Stopping one millisecond early shows that a retry does not start before its pause is
            // over.
            wait(pause - milliseconds(1));
            EXPECT_EQ(enables(), loads);
            wait(milliseconds(1));
            // Once the tries were ended no load reaches the helper.
            EXPECT_EQ(enables(), loads + (c.meanwhile ? 0 : 1));
        }
        EXPECT_EQ(timers_->pendingCount(), 0u);
        // Two more minutes show that the tries have really ended and that no late timer adds a
        // load.
        wait(seconds(120));
        EXPECT_EQ(enables() - before, c.expectedEnables);
        EXPECT_EQ(holds(), c.expectedHolds);
        // The runtime's own value has to agree with the last one posted, since a screen opened
        // later reads it instead of the notification.
        EXPECT_EQ(runtime_->killSwitchHold(), c.expectedHolds.back());
    }
    helper_->fail("");
}

TEST_F(StateListenerTest, DialTroubleIsReportedWithTheStoredErrorTexts) {
    // Busy answers change nothing.
    appPreferences_->setOnGoingConnectionId("attempt");
    // The attempt in progress goes on, so reporting this error would show a failure for a
    // connection that may still succeed.
    l().didReceiveDialError(sdk::makeSdkError(sdk::sdk_error::kAttemptInProgress, "busy"),
                            details());
    EXPECT_TRUE(tracker_->tags().empty());
    EXPECT_TRUE(states().empty());
    EXPECT_FALSE(appPreferences_->lastFeedbackConnectionId());

    // Nothing known at all: the generic error.
    l().didReceiveDialError(std::nullopt, std::nullopt);
    ASSERT_EQ(states(), std::vector<State>{State::UnableToConnect});
    EXPECT_EQ(seen(notification::kVPNStateNotification)[0].info->error->code,
              core::AppError::kGenericCode);
    json utc = tracker_->last(Event::appUtc);
    EXPECT_EQ(utc.size(), 30u);
    // Without details the fields are still present, with fixed values: an empty address, one
    // attempt as text and -1 as the inner code.
    EXPECT_EQ(utc["server_ip"], "");
    EXPECT_EQ(utc["connection_attempts"], "1");
    EXPECT_EQ(utc["engine_inner_exception_code"], -1);
    EXPECT_EQ(utc["shown"], true);
    EXPECT_EQ(utc["is_dialed_with_quantum_server"], false);
    // Feedback is tied to the attempt that failed, so the ongoing id is copied here; the busy
    // answer above left it unset.
    EXPECT_EQ(appPreferences_->lastFeedbackConnectionId(), "attempt");
    EXPECT_EQ(seen(notification::kVPNStateNotification)[0].userInfo, utc);

    // A redial without details does nothing; with them it posts first, then tracks.
    clearSeen();
    tracker_->clear();
    l().didRedial(std::nullopt, std::nullopt);
    EXPECT_TRUE(states().empty());
    l().didRedial(details(), sdk::makeSdkError(5201, "again"));
    EXPECT_EQ(states(), std::vector<State>{State::Redialing});
    EXPECT_EQ(tracker_->last(Event::appUtc).size(), 29u);
    // The user sees no error while the SDK redials, so the same event is sent with "shown" false,
    // and here with one property fewer than for a final failure.
    EXPECT_EQ(tracker_->last(Event::appUtc)["shown"], false);

    // A lost internet is reported only while the machine has a network.
    clearSeen();
    // With the network down the trouble is the machine's own and not the VPN server's, so the same
    // call has to stay silent.
    reachability_->setStatus(platform::ReachabilityStatus::notReachable);
    l().didFailToAccessInternet("probe", details());
    EXPECT_TRUE(states().empty());
    reachability_->setStatus(platform::ReachabilityStatus::reachable);
    l().didFailToAccessInternet("probe", details());
    EXPECT_EQ(states(), std::vector<State>{State::UnableToBrowse});
    const json utb = tracker_->last(Event::appUtb);
    EXPECT_EQ(utb.size(), 27u);
    // This event spells the key in camel case, unlike dialed_location in the connected event. The
    // two checks hold that spelling in place for whoever reads the event.
    EXPECT_EQ(utb["dialedLocation"], "Berlin");
    EXPECT_FALSE(utb.contains("dialed_location"));
}

TEST_F(StateListenerTest, ALostSetUpIsRepairedOnceBeforeTheFailureIsReported) {
    // Holding the old listener keeps it alive, so the new one cannot get the same address and the
    // inequality below is a real proof.
    const auto before = listener();
    l().didReceiveDialError(sdk::makeSdkError(sdk::sdk_error::kSessionLost, "lost"), details());
    EXPECT_NE(listener(), before);  // a new set-up ran
    // One state and one event: the repair must neither hide the failure nor lead to a second
    // report of it.
    EXPECT_EQ(states(), std::vector<State>{State::UnableToConnect});
    EXPECT_EQ(tracker_->tags(), std::vector<Event>{Event::appUtc});
}

TEST_F(StateListenerTest, ExtensionReportsSetTheStoredStatuses) {
    struct Case {
        const char* name;
        std::function<void()> report;
        std::int64_t openVpn;
        std::int64_t wireGuard;
        std::vector<std::string> objects;  // of each "ExtensionStatusChanged": true/false/none
    };
    // The cases build on each other, as the stored statuses carry over. The reports store 3 for a
    // needed approval, 4 for a failure, 2 for a pending reboot and 1 for completion, and the
    // extension that a report is not about keeps its value. A completion posts true for a known
    // extension and then a notification without an object; for an unknown id just the second one
    // appears.
    const Case cases[] = {
        {"wireguard approval",
         [&] { l().extensionNeedsUserApproval(kWireGuardId); },
         0,
         3,
         {"false"}},
        {"openvpn failure",
         [&] {
             l().extensionRequestFailed(kOpenVpnId, Error{"x", 4, "", {}});
         },
         4,
         3,
         {"false"}},
        {"unknown completed",
         [&] { l().extensionRequestCompleted("other", sdk::ExtensionRequestResult::Completed); },
         4,
         3,
         {"none"}},
        {"openvpn reboot",
         [&] {
             l().extensionRequestCompleted(kOpenVpnId,
                                           sdk::ExtensionRequestResult::WillCompleteAfterReboot);
         },
         2,
         3,
         {"false"}},
        {"wireguard completed",
         [&] {
             l().extensionRequestCompleted(kWireGuardId, sdk::ExtensionRequestResult::Completed);
         },
         2,
         1,
         {"true", "none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSeen();
        c.report();
        EXPECT_EQ(appPreferences_->openVPNSystemExtensionStatus(), c.openVpn);
        EXPECT_EQ(appPreferences_->wgSystemExtensionStatus(), c.wireGuard);
        std::vector<std::string> objects;
        for (const auto& note : seen(notification::kExtensionStatusChanged)) {
            // The pointer form tells a notification without a bool from one that carries false.
            const auto* flag = std::any_cast<bool>(&note.object);
            objects.push_back(flag ? (*flag ? "true" : "false") : "none");
        }
        EXPECT_EQ(objects, c.objects);
    }
    // The code of the reported error is stored apart from the status, so it is still there after
    // the later reboot report.
    EXPECT_EQ(appPreferences_->openVPNSystemExtensionErrorCode(), 4);
}

TEST_F(StateListenerTest, ASetUpReplacesTheListenerAndTheCredential) {
    // Taken before the set-ups below and asked again at the end, so the removal of the credential
    // is seen on the manager that had it.
    auto manager = engine()->vpnManager();
    ASSERT_TRUE(manager->hasCredential());
    EXPECT_EQ(manager->excludedProtocols().at(0).sdkName(), "TCP");
    // Weak, because a shared pointer in the test would itself keep the old listener alive and the
    // wait could not succeed.
    const std::weak_ptr<StateListener> first = listener();
    setUp();
    // Nothing keeps the old one once the SDK's report in flight (if any) is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polled, since the end of an object's life notifies nobody. The loop leaves at the deadline
    // too, so the check after it decides.
    while (!first.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(first.expired());
    // A real dial shows that the new listener has taken over: the wait inside needs its Connected
    // post.
    ASSERT_TRUE(connectAndWait().has_value() == false);

    // Signed out: no credential stays with the SDK, so nobody dials as the previous user.
    user_->setLoggedIn(false);
    setUp();
    EXPECT_FALSE(manager->hasCredential());
}

// A signed-in set-up gives the stored name and password with a new blocker delegate each time;
// one that finds no stored password keeps both, so the next dial still goes out as that user.
TEST_F(StateListenerTest, ASignedInSetUpWithoutAStoredPasswordKeepsTheCredentialItHad) {
    auto backend = std::make_shared<CredentialRecorder>(inventoryPath_, sdk::FaultPlan{});
    // Replaces the SDK that SetUp made. The set-up after it is needed because the earlier one
    // belongs to the previous SDK.
    makeSdk(backend);
    setUp();
    const auto first = runtime_->shieldListener();
    ASSERT_NE(first, nullptr);
    setUp();
    const auto shield = runtime_->shieldListener();
    EXPECT_NE(shield, first);

    // The password is removed behind the user's back, which leaves the user signed in. The two
    // asserts below fix that situation, since signing out would take the credential away.
    ASSERT_TRUE(
        user_->keychain()->remove(user_->keychainItemKey(core::User::kVpnPasswordItem)).ok());
    ASSERT_TRUE(user_->loggedIn());
    ASSERT_FALSE(user_->vpnPassword());
    setUp();
    // The delegate comes with the credential, so an unchanged one shows that the set-up skipped
    // both instead of passing on an empty password.
    EXPECT_EQ(runtime_->shieldListener(), shield);
    EXPECT_TRUE(engine()->vpnManager()->hasCredential());
    EXPECT_FALSE(connectAndWait().has_value());
    // The backend sees what really went out: one dial, with the name and password from before the
    // removal.
    EXPECT_EQ(backend->credentials(),
              (std::vector<std::pair<std::string, std::string>>{{"alice", "secret"}}));
}

TEST_F(StateListenerTest, TheFirewallQueryAnswersOnTheMainQueue) {
    HelperComunicator communicator(sdk_->firewallManager());
    std::vector<bool> answers;
    // With false as the first argument the answer is false without a question to the helper, but
    // it still comes through the main queue, so a caller meets one order of events in both cases.
    communicator.isAnyFirewallEnabled(false, [&](bool enabled) { answers.push_back(enabled); });
    EXPECT_TRUE(answers.empty());  // not on the caller's thread
    mainQueue_->drain();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(helper_->calls().empty());

    communicator.isAnyFirewallEnabled(true, [&](bool enabled) { answers.push_back(enabled); });
    // The helper's answer arrives from the firewall queue at an unknown moment, so a single drain
    // could come too early. No rules were enabled, so the helper replies with status 1, which is
    // read as false.
    ASSERT_TRUE(mainQueue_->drainUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(helper_->calls(), std::vector<std::string>{"isAnyFirewallEnabled"});
}

}  // namespace
}  // namespace qox::engine::test
