/*
 * Feeds ConnectScreenModel with engine states, network changes, traffic samples, switches and
 * clicks, then checks the values it exposes and the notices, alerts, events and VPN calls it
 * causes. A request is remembered until Connecting draws its location, Connected fetches the
 * location really in use, and a failure keeps its error so that a later click on the notice can
 * run its action. The stored connection id tells one attempt from the next, so changing it is how
 * the tests begin a new one. Inputs come as std::any, and objects of the wrong type must change
 * nothing.
 */
#include "../../platform/log_capture.h"
#include "dashboard_test_support.h"

#include "catalogue/connection_request.h"
#include "catalogue/favorites_store.h"
#include "ui/dashboard/connect_screen_model.h"
#include "ui/kit/app_main_tab.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

// A city's title: name and code, with no direction isolate as neither needs one.
const std::string kBerlin = "Berlin, BER";

using State = StateEvent::State;
using Event = core::EventTracker::Event;

struct ConnectScreenTest : testing::Test, test::DashboardFixture {
    std::shared_ptr<ConnectScreenModel> screen() {
        auto model = std::make_shared<ConnectScreenModel>(services, gate);
        // Every countdown the model asks for is also kept in dials, so a test can count them and
        // watch them run or stop. The hook captures the fixture, so the model must not outlive it.
        model->makeAutoDial = [this] {
            auto dial = std::make_shared<AutoDialModel>(services);
            dials.push_back(dial);
            return std::pair<std::any, std::shared_ptr<AutoDialModel>>{std::any(), dial};
        };
        return model;
    }
    // Builds the UnableToConnect event the engine would send. The button text is always set here,
    // so tests about a missing button text or an error's url build their own record.
    static std::any failure(std::int64_t code, std::optional<std::string> action = {},
                            std::optional<std::string> message = {}) {
        auto error = std::make_shared<core::AppError>();
        error->code = code;
        error->action = std::move(action);
        error->message = std::move(message);
        error->primaryCta = "Try again";
        return std::any(StateEvent{State::UnableToConnect, error, false});
    }
    static std::any state(State value) { return std::any(StateEvent{value, nullptr, false}); }
    std::vector<std::string> shownNotices() const {
        std::vector<std::string> ids;
        for (const auto& post : stores.posts) {
            if (post.name != kShowNotification) continue;
            // The pointer form of any_cast gives null for another type instead of throwing, so a
            // post with an unexpected object is left out of the list.
            if (const auto* item =
                    std::any_cast<NotificationBarController::Notification>(&post.object)) {
                ids.push_back(item->id + "|" + item->title + "|" + item->message);
            }
        }
        return ids;
    }
    // Tells whether the event occurred at least once; its properties and its place in the order
    // are checked separately.
    bool tracked(Event event) const {
        for (const auto& [e, p] : tracker->events) {
            if (e == event) return true;
        }
        return false;
    }
    std::vector<std::shared_ptr<AutoDialModel>> dials;
};

TEST_F(ConnectScreenTest, StatesDrawTitleShieldAndPanel) {
    auto model = screen();
    struct Case {
        State state;
        std::string title;
        std::string shield;
        ConnectScreenModel::Panel panel;
        int arrow;
    };
    using P = ConnectScreenModel::Panel;
    // One model goes through all the rows, so each state has to overwrite what the one before it
    // drew. Redialing and UnableToBrowse still look connected, and the arrow has no width just
    // while Connecting. Disconnected stays last because the check after the loop expects its title
    // to be left in place.
    const std::vector<Case> cases = {
        {State::Connecting, "Connecting..", "Connecting", P::disconnected, 0},
        {State::Connected, "Connected!", "ConnectedShield", P::connected, 26},
        {State::Redialing, "Connected!", "ConnectedShield", P::connected, 26},
        {State::UnableToBrowse, "Connected!", "ConnectedShield", P::connected, 26},
        {State::Disconnected, "Unsecured", "DisconnectShield", P::disconnected, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " " + std::to_string(static_cast<int>(c.state)));
        model->engineStateDidChanged(state(c.state), nullptr);
        EXPECT_EQ(model->title.get(), c.title);
        EXPECT_EQ(model->shieldImage.get(), c.shield);
        EXPECT_EQ(model->panel.get(), c.panel);
        EXPECT_EQ(model->infoCardArrowWidth.get(), c.arrow);
    }
    // Objects of another type are ignored.
    model->engineStateDidChanged(std::any(3), nullptr);
    model->engineStateDidChanged(std::any(), nullptr);
    EXPECT_EQ(model->title.get(), "Unsecured");
}

// A code with no text of its own and a record without a message never show a bare key.
TEST_F(ConnectScreenTest, FailedConnectionNoticesAndTroubleshootEvents) {
    const auto generic = [](int code) {
        return "Unable to connect to the desired server location. Please try again later. "
               "(Error Code " +
               std::to_string(code) + ")";
    };
    struct Case {
        std::string name;
        std::any object;
        std::vector<std::string> notices;
        bool troubleshoot;
    };
    // The notice picks its text in order: the code's own text, then the error's message, then the
    // generic one. So 5003 drops the message "ignored", 42 with a message shows that message, and
    // 42 with an empty message falls back to the generic text ending in "(Error Code 42)". Code
    // 5028 and a missing error post nothing.
    const std::vector<Case> cases = {
        {"plain", failure(42), {"UtcNotification|Cannot connect.|" + generic(42)}, true},
        {"5028", failure(5028), {}, false},
        {"advance",
         failure(42, "show-advance-screen"),
         {"UtcNotification|Cannot connect.|" + generic(42)},
         false},
        {"negative", failure(-7), {"UtcNotification|Cannot connect.|" + generic(-7)}, true},
        {"empty message: the generic text",
         failure(42, {}, ""),
         {"UtcNotification|Cannot connect.|" + generic(42)},
         true},
        {"own text",
         failure(5003, {}, "ignored"),
         {"UtcNotification|Cannot connect.|The VPN server did not accept your credentials. "
          "Please sign in again."},
         true},
        {"no text: the error's message",
         failure(42, {}, "Refused (Error Code 42)"),
         {"UtcNotification|Cannot connect.|Refused (Error Code 42)"},
         true},
        {"no error", state(State::UnableToConnect), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stores.posts.clear();
        tracker->events.clear();
        auto model = screen();
        platform::testing::LogCapture log;
        // The properties passed with the state are kept for the events the failure reports.
        model->engineStateDidChanged(c.object, nlohmann::json{{"reason", "timeout"}});
        EXPECT_EQ(model->title.get(), "Unsecured");
        EXPECT_EQ(shownNotices(), c.notices);
        // A code without a text of its own is expected, not a missing key.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("may not be present"), std::string::npos) << line;
        }
        // The advanced-screen action still gets its notice but offers no troubleshooting, so this
        // event and the notice have to be decided separately.
        EXPECT_EQ(tracked(Event::appViewTroubleshoot), c.troubleshoot);
        EXPECT_EQ(tracked(Event::appViewTopbar), !c.notices.empty());
        if (c.troubleshoot) {
            // The caller's properties are kept and two are added. A reason of "timeout" does not
            // set is_timeout, which stays false here.
            EXPECT_EQ(tracker->events.front().second, (nlohmann::json{{"reason", "timeout"},
                                                                      {"vpn_state", "disconnected"},
                                                                      {"is_timeout", false}}));
        }
    }
}

// The details opened on the card close when the connection ends or fails.
TEST_F(ConnectScreenTest, TheDetailsCloseWithTheConnection) {
    auto model = screen();
    for (const auto& end : {state(State::Disconnected), failure(42)}) {
        model->engineStateDidChanged(state(State::Connected), nullptr);
        // This toggles, so the second round also proves the first one closed the card: had it
        // stayed open, the click would close it and the assertion would fail.
        model->toggleInfoCard();
        ASSERT_TRUE(model->infoCardExpanded.get());
        model->engineStateDidChanged(end, nullptr);
        EXPECT_FALSE(model->infoCardExpanded.get());
    }
}

// The built-in records keep their texts in English; the notice shows them in Polish.
TEST_F(ConnectScreenTest, BuiltInErrorTextsShowInTheInterfaceLanguage) {
    ASSERT_TRUE(localizer->setLanguage("pl"));
    auto model = screen();
    // The number has to survive the translation: the English text carries 42, and so must the
    // Polish one.
    model->engineStateDidChanged(
        failure(42, {},
                "Unable to connect to the desired server location. Please try again later. "
                "(Error Code 42)"),
        nullptr);
    model->engineStateDidChanged(
        failure(997, "show-advance-screen",
                "WireGuard cannot be used while the Internet Kill Switch is on. Turn the kill "
                "switch off or choose another protocol in the advanced settings."),
        nullptr);
    EXPECT_EQ(shownNotices(),
              (std::vector<std::string>{
                  "UtcNotification|Nie można połączyć.|Nie udało się połączyć z wybraną "
                  "lokalizacją serwera. Spróbuj ponownie później. (Kod błędu 42)",
                  "UtcNotification|Nie można połączyć.|Nie można używać protokołu WireGuard, gdy "
                  "włączony jest wyłącznik awaryjny internetu (Kill Switch). Wyłącz go lub wybierz "
                  "inny protokół w ustawieniach zaawansowanych."}));
}

// A failure while the helper reports a firewall: the kill-switch alert with a countdown,
// except for WireGuard; no firewall or no helper: nothing.
TEST_F(ConnectScreenTest, KillSwitchFollowUpAfterAFailure) {
    struct Case {
        std::string name;
        bool helper;
        bool firewall;
        std::optional<core::PreservedPreferences::VPNProtocol> protocol;
        bool alert;
    };
    using Protocol = core::PreservedPreferences::VPNProtocol;
    // The alert needs the helper, an active firewall and a protocol other than WireGuard, all at
    // once.
    const std::vector<Case> cases = {
        {"firewall", true, true, std::nullopt, true},
        {"ikev2", true, true, Protocol::IKEv2, true},
        {"wireguard", true, true, Protocol::WireGuard, false},
        {"no firewall", true, false, std::nullopt, false},
        {"no helper", false, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        dials.clear();
        vpn->helperInstalled = c.helper;
        vpn->firewallEnabled = c.firewall;
        if (c.protocol) preferences->setSelectedProtocol(*c.protocol);
        auto model = screen();
        // 5028 posts no notice of its own, yet the firewall check after a failure still has to run
        // for it.
        model->engineStateDidChanged(failure(5028), nullptr);
        EXPECT_EQ(alertTitles(), c.alert ? std::vector<std::string>{"alert.iks.UTC.title"}
                                         : std::vector<std::string>{});
        EXPECT_EQ(dials.size(), c.alert ? 1u : 0u);
        if (!c.alert) continue;
        // Either button stops the countdown.
        dials.front()->start();
        EXPECT_TRUE(dials.front()->isRunning());
        // The countdown must end with the answer, or it would go on to reconnect after the user
        // had already decided.
        presenter->answer(kit::AlertSpec::kSecondButton);
        EXPECT_FALSE(dials.front()->isRunning());
    }
}

TEST_F(ConnectScreenTest, ReachabilityMatrix) {
    struct Case {
        std::string name;
        int status;
        bool reachable;
        bool wasConnected;
        bool signOutFirst;
        std::vector<std::string> posts;  // ShowNotification / HideNotification
        std::vector<std::string> calls;
    };
    // Status 2, connecting, silences both directions, since the attempt under way reports its own
    // end. Otherwise a loss shows the notice and a return hides it. A reconnect also needs a
    // tunnel that was up before the drop and a user who is still signed in, which is why just
    // "back after a drop" makes VPN calls.
    const std::vector<Case> cases = {
        {"lost while connecting", 2, false, true, false, {}, {}},
        {"back while connecting", 2, true, true, false, {}, {}},
        {"lost while connected", 3, false, true, false, {"ShowNotification"}, {}},
        {"lost while disconnected", 0, false, false, false, {"ShowNotification"}, {}},
        {"back after a drop",
         0,
         true,
         true,
         false,
         {"HideNotification"},
         {"check off", "reconnect"}},
        {"back, never connected", 0, true, false, false, {"HideNotification"}, {}},
        {"back after sign-out", 0, true, true, true, {"HideNotification"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = screen();
        vpn->calls.clear();
        vpn->currentStatus = c.status;
        appManager->lastVPNStateConnected = c.wasConnected;
        appPreferences->setOnGoingConnectionId(std::string("old"));
        // This has to come after lastVPNStateConnected is set: signing out must cancel the
        // reconnect that the flag would otherwise allow.
        if (c.signOutFirst) model->loginChanged(std::any(false));
        // Cleared after the sign-out, so that whatever it posted or tracked is not taken for the
        // answer to the network change.
        stores.posts.clear();
        tracker->events.clear();
        model->networkReachablityChanged(std::any(nlohmann::json{{"reachable", c.reachable}}));
        std::vector<std::string> posts;
        for (const auto& post : stores.posts) {
            if (post.name == kShowNotification || post.name == kHideNotification)
                posts.push_back(post.name);
        }
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(vpn->calls, c.calls);
        // The top bar event goes with the lost-network notice: none while connecting, and none
        // when the network returns.
        EXPECT_EQ(tracked(Event::appViewTopbar), !c.reachable && c.status != 2);
        const bool reconnected = !c.calls.empty();
        // A reconnect is a new attempt and gets a new id; in every other row the old one has to
        // stay.
        EXPECT_EQ(appPreferences->onGoingConnectionId(),
                  reconnected ? std::optional<std::string>("800000000.5")
                              : std::optional<std::string>("old"));
    }
    // Malformed objects are ignored.
    auto model = screen();
    stores.posts.clear();
    // In turn: no object, no "reachable" key, a string where a bool belongs, and a bare bool
    // without the JSON around it.
    for (const auto& object : {std::any(), std::any(nlohmann::json::object()),
                               std::any(nlohmann::json{{"reachable", "yes"}}), std::any(true)}) {
        model->networkReachablityChanged(object);
    }
    EXPECT_TRUE(stores.posts.empty());
}

// The requested location is drawn once per attempt; a first attempt with no stored
// identifier is still drawn, and its repeats are not.
TEST_F(ConnectScreenTest, RequestedLocationOncePerAttempt) {
    auto model = screen();
    (void)stores.defaults->removeObject("AppPreference.onGoingConnectionId");
    // The request merely stores the server; the Connecting state that follows draws it. The flag
    // is the server's code in lower case, so BER becomes ber.
    model->connectionRequested(std::any(server(catalogue::ServerType::City, "BER", "Berlin")));
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    EXPECT_EQ(model->locationName.get(), kBerlin);
    EXPECT_EQ(model->flagCode.get(), "ber");

    // Poland replaces the stored request, but the connection id has not changed, so the repeated
    // Connecting leaves Berlin on the card.
    model->connectionRequested(std::any(server(catalogue::ServerType::Country, "PL", "Poland")));
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    EXPECT_EQ(model->locationName.get(), kBerlin) << "same attempt";

    // A new id makes the next Connecting a new attempt, and it draws the Poland request stored
    // earlier.
    appPreferences->setOnGoingConnectionId(std::string("2"));
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    EXPECT_EQ(model->locationName.get(), "Poland");

    auto dedicated = server(catalogue::ServerType::DedicatedIp, "DE", "Dedicated");
    // A dedicated IP is shown by its address, so this value and not the name "Dedicated" is
    // expected on the card.
    dedicated.ip = "10.1.2.3";
    model->connectionRequested(std::any(dedicated));
    appPreferences->setOnGoingConnectionId(std::string("3"));
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    EXPECT_EQ(model->locationName.get(), "10.1.2.3");

    // A request without a server clears it; the next attempt leaves the views alone.
    model->connectionRequested(std::any());
    EXPECT_FALSE(model->requestedServer());
    appPreferences->setOnGoingConnectionId(std::string("4"));
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    EXPECT_EQ(model->locationName.get(), "10.1.2.3");
}

TEST_F(ConnectScreenTest, ConnectedLocationIsFetchedOncePerConnectionAndRetriedAfterAFailure) {
    auto model = screen();
    (void)stores.defaults->removeObject("AppPreference.onGoingConnectionId");
    // The first Connected gets this error, the second asks again and succeeds, and the third finds
    // the location already known. That makes two requests for three states.
    connectedLocation = Error{"Engine", 5, "no answer", {}};
    model->engineStateDidChanged(state(State::Connected), nullptr);
    connectedLocation = ConnectedLocation{"Frankfurt", "DE"};
    model->engineStateDidChanged(state(State::Connected), nullptr);
    model->engineStateDidChanged(state(State::Connected), nullptr);
    EXPECT_EQ(locationRequests, 2);
    EXPECT_EQ(model->connectedName.get(), "Frankfurt");
    EXPECT_EQ(model->connectedFlag.get(), "de");
    // The mark that lets a later return of the network reconnect is set here, by the Connected
    // state.
    EXPECT_TRUE(appManager->lastVPNStateConnected);

    appPreferences->setOnGoingConnectionId(std::string("5"));
    // An answer without a name does not count as fetched: both states under the new id ask, taking
    // the total from 2 to 4, and the card keeps Frankfurt meanwhile.
    connectedLocation = ConnectedLocation{std::nullopt, "PL"};  // incomplete: asked again later
    model->engineStateDidChanged(state(State::Connected), nullptr);
    model->engineStateDidChanged(state(State::Connected), nullptr);
    EXPECT_EQ(locationRequests, 4);
    EXPECT_EQ(model->connectedName.get(), "Frankfurt");
}

TEST_F(ConnectScreenTest, TrafficLabels) {
    auto model = screen();
    // 1023 bytes in draws nothing, even with 5000 out, so the labels stay empty until a session
    // has received a little more.
    model->engineDataTransmitted(std::any(TrafficSample{1023, 5000}));
    EXPECT_EQ(model->dataIn.get(), "");
    // 1536 / 1024 gives "1.5 KB", while 512 is below one kilobyte and is shown in bytes.
    model->engineDataTransmitted(std::any(TrafficSample{1536, 512}));
    EXPECT_EQ(model->dataIn.get(), "1.5 KB");
    EXPECT_EQ(model->dataOut.get(), "512 B");
    // Neither a sample that is too small nor an object of another type may wipe the labels already
    // drawn.
    model->engineDataTransmitted(std::any(TrafficSample{1023, 5000}));
    model->engineDataTransmitted(std::any(std::string("not a sample")));
    EXPECT_EQ(model->dataIn.get(), "1.5 KB");
    // The next session starts from nothing, not from the last one's totals.
    model->engineStateDidChanged(state(State::Disconnected), nullptr);
    EXPECT_EQ(model->dataIn.get(), "1.5 KB");
    // Connecting, not Disconnected, resets the labels, so the last totals stay readable until a
    // new session starts.
    model->engineStateDidChanged(state(State::Connecting), nullptr);
    model->engineDataTransmitted(std::any(TrafficSample{1023, 5000}));
    EXPECT_EQ(model->dataIn.get(), "");
    EXPECT_EQ(model->dataOut.get(), "");
}

TEST_F(ConnectScreenTest, KillSwitchToggle) {
    struct Case {
        std::string name;
        int status;
        bool on;
        bool helper;
        // Empty where no installation is expected. The fixture would still answer such a call with
        // success, so a needless one shows up as an "install" entry in the VPN calls.
        std::optional<Result<bool>> install;
        bool firewallOff;
        bool stored;
        std::vector<std::string> alerts;
        std::vector<std::string> calls;
    };
    // A change is refused while the tunnel is up. Turning the switch on without the helper
    // installs it first, and the setting is stored just when that succeeds. Turning it off stores
    // the setting even if the firewall stays on, and warns about that when a helper is present.
    const std::vector<Case> cases = {
        {"busy", 3, true, true, std::nullopt, true, false, {"alert.iks.cannot.change.title"}, {}},
        {"helper present", 0, true, true, std::nullopt, true, true, {}, {}},
        {"installed", 0, true, false, Result<bool>(true), true, true, {""}, {"install"}},
        {"install refused", 0, true, false, Result<bool>(false), true, false, {""}, {"install"}},
        {"install error",
         0,
         true,
         false,
         Result<bool>(Error{"pkexec", 1, "no pkexec", {}}),
         true,
         false,
         {""},
         {"install"}},
        {"off", 0, false, true, std::nullopt, true, false, {}, {"firewall off"}},
        {"off, firewall stays",
         0,
         false,
         true,
         std::nullopt,
         false,
         false,
         {"The firewall is still on"},
         {"firewall off"}},
        // No helper, so no rules, though the disable fails: nothing to warn about.
        {"off, no helper", 0, false, false, std::nullopt, false, false, {}, {"firewall off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        vpn->calls.clear();
        vpn->currentStatus = c.status;
        vpn->helperInstalled = c.helper;
        installResult = c.install.value_or(Result<bool>(true));
        vpn->firewallDisables = c.firewallOff;
        vpn->firewallEnabled = !c.firewallOff;  // a failed disable leaves the rules
        // The setting starts as the opposite of what is asked for, so a refused change can be told
        // from a stored one: "busy" asks for on and must still read off.
        preferences->setEnableIKS(!c.on);
        auto model = screen();
        model->toggleSwitch(ConnectScreenModel::kKillSwitch, c.on);
        EXPECT_EQ(preferences->enableIKS(), c.stored);
        // The switch shows the stored setting and not the click, so after a refusal it has to fall
        // back to off.
        EXPECT_EQ(model->killSwitch.get(), c.stored);
        EXPECT_EQ(vpn->calls, c.calls);
        std::vector<std::string> titles;
        for (const auto& shown : presenter->shown) {
            titles.push_back(shown.spec.message.value);
        }
        EXPECT_EQ(titles, c.alerts);
        // A refusal and an error from the installer end in the same text; just the stored result
        // decides which of the two messages is shown.
        if (c.install) {
            EXPECT_EQ(presenter->last().informative.value,
                      c.stored
                          ? "The helper tool is installed. The kill switch is on."
                          : "The helper tool could not be installed. The kill switch stays off.");
        }
    }
}

TEST_F(ConnectScreenTest, StreamingAndBypassExcludeEachOther) {
    auto model = screen();
    // With bypass off there is no conflict, so the switch takes effect without a question.
    model->toggleSwitch(ConnectScreenModel::kStreaming, true);
    EXPECT_TRUE(preferences->allowStreaming());
    EXPECT_TRUE(presenter->shown.empty());

    model->toggleSwitch(ConnectScreenModel::kBypass, true);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"warning"});
    // Declining must leave both settings alone and also put the bypass switch back, since the user
    // has already moved it.
    presenter->answer(kit::AlertSpec::kSecondButton);  // no
    EXPECT_TRUE(preferences->allowStreaming());
    EXPECT_FALSE(preferences->allowByPass());
    EXPECT_FALSE(model->allowByPass.get());

    model->toggleSwitch(ConnectScreenModel::kBypass, true);
    // Accepting swaps the two: streaming goes off as bypass comes on, in the preferences and on
    // the switches, so they are not on together.
    presenter->answer(kit::AlertSpec::kFirstButton);  // yes
    EXPECT_FALSE(preferences->allowStreaming());
    EXPECT_TRUE(preferences->allowByPass());
    EXPECT_TRUE(model->allowByPass.get());
    EXPECT_FALSE(model->allowStreaming.get());

    // The switches are plain copies of the preferences, so clearing those has to bring the copies
    // down as well.
    model->preferencesCleared();
    EXPECT_FALSE(preferences->allowByPass());
    EXPECT_FALSE(model->allowByPass.get());
}

// The notice's buttons run the stored error's action, then report the troubleshooting start
// (except for the advanced screen).
TEST_F(ConnectScreenTest, ErrorActions) {
    struct Case {
        std::optional<std::string> action;
        std::optional<std::string> url;
        bool withProperties;
        std::string outcome;
        bool started;
    };
    // An action the model does not know falls back to troubleshooting, while no action and no
    // properties do nothing. The support action needs a usable url: with "not a url" nothing opens
    // and no start is reported. The advanced screen opens but is not counted as a start.
    const std::vector<Case> cases = {
        {"expired", {}, true, "alert user.expire.popup.title", true},
        {"support", "https://support.example.test/a?b=1", true,
         "open https://support.example.test/a", true},
        {"support", "not a url", true, "", false},
        {"show-protocols-screen", {}, true, "segue 1", true},
        {"show-locations-screen", {}, true, "tab Locations", true},
        {"logout", {}, true, "sign out", true},
        {"show-advance-screen", {}, true, "segue 2", false},
        {"something else", {}, true, "troubleshoot", true},
        {std::nullopt, {}, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.value_or("none") + " " + c.url.value_or(""));
        auto model = screen();
        std::vector<std::string> outcomes;
        model->performPreferencesSegue = [&](int tab) {
            outcomes.push_back("segue " + std::to_string(tab));
        };
        auto error = std::make_shared<core::AppError>();
        error->code = 9;
        error->action = c.action;
        error->url = c.url;
        error->primaryCta = "Fix";
        // The failure has to come before the click, because the click carries no error and works
        // from the one the model kept.
        model->engineStateDidChanged(
            std::any(StateEvent{State::UnableToConnect, error, false}),
            c.withProperties ? nlohmann::json{{"k", 1}} : nlohmann::json());
        // The failure has its own notice and events; these are dropped so that what follows is the
        // work of the click alone.
        presenter->shown.clear();
        workspace->openedUrls.clear();
        signOuts.clear();
        stores.posts.clear();
        tracker->events.clear();
        NotificationBarController::Notification item;
        // The id ties the click to the failure notice; the same button on the expiry notice opens
        // the renewal page instead.
        item.id = ConnectScreenModel::kUtcNotification;
        item.primaryButtonTitle = "Fix";
        model->notificationBarButtonClicked(NotificationBarAction::primary, item);
        for (const auto& shown : presenter->shown)
            outcomes.push_back("alert " + shown.spec.message.value);
        // The query is cut off before comparing, so a?b=1 is expected as plain a.
        for (const auto& url : workspace->openedUrls)
            outcomes.push_back("open " + url.substr(0, url.find('?')));
        if (!signOuts.empty()) outcomes.push_back("sign out");
        for (const auto& post : stores.posts) {
            if (post.name == kit::AppMainViewController::kAppShowController)
                outcomes.push_back("tab Locations");
            if (post.name == "RequestTroubleshootForUTC") outcomes.push_back("troubleshoot");
        }
        // Comparing the whole list also proves that an action has one effect and does not fall
        // through to another.
        EXPECT_EQ(outcomes,
                  c.outcome.empty() ? std::vector<std::string>{} : std::vector{c.outcome});
        ASSERT_FALSE(tracker->events.empty());
        EXPECT_EQ(tracker->events.front().first, Event::appClickTopbarPrimaryCta);
        EXPECT_EQ(tracked(Event::appStartTroubleshoot), c.started);
    }
}

// A record without a button text of its own still offers its action on the notice.
TEST_F(ConnectScreenTest, TheNoticeOffersTheFailuresAction) {
    struct Case {
        std::optional<std::string> action;
        std::optional<std::string> cta;
        bool withProperties;
        std::string button;
    };
    // A button text on the record wins: logout with "Log in" keeps it, and without one it gets
    // "Sign in again". With no action, the properties decide: with them the button offers
    // troubleshooting, without them there is none.
    const std::vector<Case> cases = {
        {"expired", {}, true, "Renew"},
        {"support", {}, true, "Get help"},
        {"show-protocols-screen", {}, true, "Change protocol"},
        {"show-locations-screen", {}, true, "Choose a location"},
        {"logout", {}, true, "Sign in again"},
        {"show-advance-screen", {}, false, "Open settings"},
        {std::nullopt, {}, true, "Troubleshoot"},
        {std::nullopt, "", false, ""},
        {"logout", "Log in", true, "Log in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.value_or("none"));
        stores.posts.clear();
        auto model = screen();
        auto error = std::make_shared<core::AppError>();
        error->code = 9;
        error->action = c.action;
        error->primaryCta = c.cta;
        model->engineStateDidChanged(
            std::any(StateEvent{State::UnableToConnect, error, false}),
            c.withProperties ? nlohmann::json{{"k", 1}} : nlohmann::json());
        std::vector<std::string> buttons;
        for (const auto& post : stores.posts) {
            if (const auto* item =
                    std::any_cast<NotificationBarController::Notification>(&post.object)) {
                // A missing title and an empty one both read as no button here.
                buttons.push_back(item->primaryButtonTitle.value_or(""));
            }
        }
        // Comparing against a list of one also checks that the failure posts a single notice.
        EXPECT_EQ(buttons, std::vector<std::string>{c.button});
    }
}

TEST_F(ConnectScreenTest, CloseButtonAndExpiryNotice) {
    user->setStatus(core::User::Status::Expired);
    auto model = screen();
    // The expiry notice is posted as the screen appears, without waiting for a connection attempt.
    model->viewWillAppear();
    ASSERT_EQ(shownNotices().size(), 1u);
    EXPECT_EQ(tracker->events.back().second["message"],
              " Renew your subscription to keep your connection private.");
    tracker->events.clear();
    NotificationBarController::Notification item;
    item.id = ConnectScreenModel::kUserExpiredNotification;
    item.message = "m";
    model->notificationBarButtonClicked(NotificationBarAction::close, item);
    ASSERT_EQ(tracker->events.size(), 2u);
    // The item has no title, so its message "m" is tracked as " m", and missing button texts are
    // tracked as empty strings.
    EXPECT_EQ(tracker->events[0].second,
              (nlohmann::json{
                  {"message", " m"}, {"primary_cta_title", ""}, {"secondary_cta_title", ""}}));
    EXPECT_EQ(tracker->events[1].second, (nlohmann::json{{"source", "topbar"}}));
    model->notificationBarButtonClicked(NotificationBarAction::primary, item);
    ASSERT_EQ(workspace->openedUrls.size(), 1u);
    // rfind at position 0 is a prefix test: the page must match, while the query after the
    // question mark is left open.
    EXPECT_EQ(
        workspace->openedUrls.front().rfind("https://www.example.test/us/en/home/renewal?", 0), 0u);
}

TEST_F(ConnectScreenTest, ConnectButtonByStatus) {
    auto model = screen();
    vpn->currentStatus = 2;
    appManager->lastVPNStateConnected = true;
    // While a connection is being made the click cancels it, and once it is up the click
    // disconnects, whatever the argument.
    model->connectOrDisconnect(1);
    vpn->currentStatus = 3;
    model->connectOrDisconnect(1);
    EXPECT_EQ(vpn->calls, (std::vector<std::string>{"cancel", "disconnect"}));
    // Cleared because the user ended the connection; left set, a return of the network would bring
    // the tunnel back.
    EXPECT_FALSE(appManager->lastVPNStateConnected);

    vpn->currentStatus = 0;
    model->connectOrDisconnect(0);  // no recents: nothing
    model->connectOrDisconnect(1);  // nothing recommended: asked for
    EXPECT_EQ(recommendedRefreshes, 1);
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);
    preferences->setRecents(std::vector{server(catalogue::ServerType::Country, "PL", "Poland")});
    model->connectOrDisconnect(0);
    EXPECT_EQ(count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 1u);
}

TEST_F(ConnectScreenTest, TheCardDialsTheLocationItNames) {
    appPreferences->setRecommendedServer(
        std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
    preferences->setRecents(std::vector{server(catalogue::ServerType::Country, "PL", "Poland")});
    auto model = screen();
    model->viewWillAppear();
    ASSERT_EQ(model->locationName.get(), "Poland");
    // The same argument stands for the recommended location when the card has nothing to name.
    // Here the card shows Poland from the recents, so Poland is dialed and not the recommended
    // Germany.
    model->connectOrDisconnect(1);
    std::vector<std::string> requested;
    for (const auto& post : stores.posts) {
        if (post.name != catalogue::ConnectionRequest::kConnectionRequestedNotification) continue;
        if (const auto* dialled = std::any_cast<catalogue::Server>(&post.object)) {
            requested.push_back(dialled->name);
        }
    }
    EXPECT_EQ(requested, std::vector<std::string>{"Poland"});
}

TEST_F(ConnectScreenTest, FavouriteButtonMarksAndUnmarksTheShownLocation) {
    auto model = screen();
    model->favoriteClicked();  // nothing shown yet: nothing happens
    EXPECT_TRUE(preferences->favorites<catalogue::Server>().empty());
    appPreferences->setRecommendedServer(std::optional(server(catalogue::ServerType::Country)));
    model->viewWillAppear();
    model->favoriteClicked();
    ASSERT_EQ(preferences->favorites<catalogue::Server>().size(), 1u);
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteFilled");
    model->favoriteClicked();
    EXPECT_TRUE(preferences->favorites<catalogue::Server>().empty());
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteUnfilled");

    // Marked elsewhere (a list, the left panel): the star follows; another place's does not.
    auto elsewhere = [&](catalogue::Server place, bool add) {
        // Changes the favourites store directly, then passes its newest update post to the model
        // by hand, as the fixture records posts and the test has to deliver them. The search runs
        // backwards so that an older update is not picked up, and a change that posts nothing
        // fails the test.
        auto& favorites = services.context.catalogue->favorites();
        add ? favorites.addFavorite(place, catalogue::FavoriteVia::Disconnected)
            : favorites.removeFavorite(place);
        for (auto post = stores.posts.rbegin(); post != stores.posts.rend(); ++post) {
            if (post->name != catalogue::FavoritesStore::kFavoritesUpdated) continue;
            model->favoritesUpdated(post->object);
            return;
        }
        ADD_FAILURE() << "no favourites post";
    };
    elsewhere(server(catalogue::ServerType::Country), true);
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteFilled");
    elsewhere(server(catalogue::ServerType::Country, "PL", "Poland"), true);
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteFilled");
    // Its values refreshed (the location list applies its flags as it loads): still marked.
    services.context.catalogue->favorites().updateFavorite(server(catalogue::ServerType::Country));
    // The refresh is the last thing posted, so its object is at the end. An update that neither
    // adds nor removes must not clear the star.
    model->favoritesUpdated(stores.posts.back().object);
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteFilled");
    elsewhere(server(catalogue::ServerType::Country), false);
    EXPECT_EQ(model->favoriteImage.get(), "LocationsFavoriteUnfilled");
}

TEST_F(ConnectScreenTest, ARecommendationStoredLaterShowsWhileNoTunnelIsUp) {
    auto model = screen();
    model->viewWillAppear();
    // No list yet: the card says it is loading rather than showing a lone comma.
    EXPECT_EQ(model->locationName.get(), "Loading locations…");
    // The placeholder text is not a location, so nothing is offered to connect to until a
    // recommendation arrives.
    EXPECT_FALSE(model->locationOffered.get());
    appPreferences->setRecommendedServer(
        std::optional(server(catalogue::ServerType::Country, "PL", "Poland")));
    model->recommendedServerUpdated();
    EXPECT_EQ(model->locationName.get(), "Poland");
    EXPECT_EQ(model->flagCode.get(), "pl");
    EXPECT_TRUE(model->locationOffered.get());

    // Up or on its way, the card names the tunnel's location, not the recommendation.
    for (int status : {2, 3}) {
        // 2 is connecting and 3 is connected. Germany is stored both times, but the card must keep
        // Poland.
        vpn->currentStatus = status;
        appPreferences->setRecommendedServer(
            std::optional(server(catalogue::ServerType::Country, "DE", "Germany")));
        model->recommendedServerUpdated();
        EXPECT_EQ(model->locationName.get(), "Poland") << status;
    }
}

}  // namespace
}  // namespace qox::dashboard
