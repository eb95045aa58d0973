/*
 * Checks what the kit's alerts do once they are answered. A test shows an alert through the
 * fixture, hands the fake presenter a response code, and then reads the effects from the fakes:
 * VPN calls, engine dials, opened pages, tracked events, stored preferences and sign-outs. Delayed
 * work runs when the test advances the fake timers, and work sent to the main queue runs when a
 * manual queue is drained, so both must be moved on before their results are checked. The last
 * tests cover the gate, the popup manager and the adapters that raise these same alerts for other
 * parts of the program.
 */
#include "api/networking.h"
#include "catalogue/connection_request.h"
#include "core/md5_hex.h"
#include "kit_test_support.h"
#include "ui/kit/app_main_tab.h"
#include "ui/kit/connect_gate.h"
#include "ui/kit/kit_account_alerts.h"
#include "ui/kit/kit_connection_alerts.h"
#include "ui/kit/popup_manager.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qox::kit {
namespace {

using Event = core::EventTracker::Event;
using test::KitFixture;
// Responses are named by position because their meaning changes from alert to alert: the second
// button signs the user out of the migration question, but leaves a connection attempt running in
// the cancel alert.
constexpr int kFirst = AlertSpec::kFirstButton;
constexpr int kSecond = AlertSpec::kSecondButton;
constexpr int kThird = AlertSpec::kThirdButton;

// Drops the properties so that one comparison covers the names, number and order of the events;
// tests that care about properties read them from the tracker directly.
std::vector<Event> events(const KitFixture& f) {
    std::vector<Event> names;
    for (const auto& [event, properties] : f.tracker->events) names.push_back(event);
    return names;
}

// The record starts out with Recent as its interface, which differs from the SwitchServer value
// the switch test expects in the dial, so a value merely copied through would be noticed. Passing
// no nas identifier builds the record for the missing-identifier case.
catalogue::LastConnection lastConnection(const catalogue::Server& server,
                                         std::optional<std::string> nas) {
    catalogue::LastConnection record;
    record.selectedInterface = core::SelectedInterface::Recent;
    record.connectVia = core::ConnectVia::Country;
    record.selectedInterfaceScreen = core::SelectedInterfaceScreen::Dashboard;
    record.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    record.server = server;
    record.nasIdentifier = std::move(nas);
    return record;
}

void setAccounts(KitFixture& f, int count) {
    // The parentheses matter: they ask for count copies of one record, while braces would be read
    // as a list of two elements, since a json value can also be made from a number. The count must
    // not be negative, as the cast would turn it into a huge size.
    f.preferences->setVpnAccounts(std::vector<nlohmann::json>(static_cast<std::size_t>(count),
                                                              nlohmann::json{{"username", "x"}}));
}

// --- Change of connection --------------------------------------------------------------------

TEST(ChangeOfConnectionTest, AcceptingEndsTheConnectionAndConnectsTheNewLocationASecondLater) {
    const catalogue::Server poland("PL", "Poland", catalogue::ServerType::Country, "PL");
    // The accepted cases differ in how the old connection is ended: status 2 is cancelled, status
    // 3 is disconnected, and status 0 needs no call and keeps the flag. In each of the three the
    // new location is dialled once. Declining and aborting must have no effect at all.
    const struct {
        const char* name;
        int status;
        int response;
        std::vector<std::string> calls;
        bool flagCleared;
        std::size_t dials;
    } cases[] = {
        {"decline", 3, kSecond, {}, false, 0},
        {"escape", 3, AlertSpec::kAborted, {}, false, 0},
        {"connecting", 2, kFirst, {"cancel"}, true, 1},
        {"connected", 3, kFirst, {"disconnect"}, true, 1},
        {"disconnected", 0, kFirst, {}, false, 1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        KitFixture f;
        f.vpn->currentStatus = item.status;
        f.appManager->lastVPNStateConnected = true;
        f.alert()->showChangeOfConnection(
            {poland, core::ConnectVia::Country, core::SelectedInterfaceScreen::Location,
             core::ConnectionInitiatedBy::User, core::SelectedInterface::List, false});
        // Discards anything tracked while the alert was being shown, so that events[0] below
        // belongs to the answer.
        f.tracker->events.clear();
        f.presenter->answer(item.response);
        EXPECT_EQ(f.vpn->calls, item.calls);
        EXPECT_EQ(f.appManager->lastVPNStateConnected.load(), !item.flagCleared);
        EXPECT_EQ(f.count(catalogue::ConnectionRequest::kConnectionRequestedNotification), 0u);

        // 999 ms and then 1 ms pin the delay to exactly one second: a shorter delay would already
        // have dialled here, and a longer one would miss the check after the next step.
        f.timers->advance(std::chrono::milliseconds(999));
        EXPECT_TRUE(f.engine->dials.empty());
        f.timers->advance(std::chrono::milliseconds(1));
        // The dials column is also the expected number of posted requests, because an accepted
        // change posts one notification for its one dial.
        EXPECT_EQ(f.engine->dials.size(), item.dials);
        EXPECT_EQ(f.count(catalogue::ConnectionRequest::kConnectionRequestedNotification),
                  item.dials);
        if (item.dials == 0) {
            EXPECT_TRUE(f.tracker->events.empty());
            continue;
        }
        EXPECT_EQ(events(f), std::vector{Event::appAcceptConnectionOverConnectionPopup});
        EXPECT_EQ(f.tracker->events[0].second["selected_location"], "Poland");
        const auto& dial = f.engine->dials[0];
        EXPECT_EQ(dial.lastConnection.server.id, "PL");
        // A location picked anew has no nas identifier yet, and the dial carries that as an empty
        // string, not as an absent value.
        EXPECT_EQ(dial.lastConnection.nasIdentifier, std::optional<std::string>(""));
        EXPECT_FALSE(dial.refuseIfConnected);
    }
}

TEST(ChangeOfConnectionTest, DedicatedIpConnectsWithTheRequestsFlagAndFastestStartsNothing) {
    KitFixture f;
    catalogue::Server dedicated("9", "Dedicated", catalogue::ServerType::DedicatedIp, "DE");
    // One default-made host is enough, since the test checks how many hosts reach the engine and
    // not what they contain.
    dedicated.hosts = std::vector<catalogue::DedicatedIPHost>(1);
    Alert::ConnectionRequest request{dedicated};
    request.dedicatedProtocolFlag = true;
    // Calls the action directly with a response, so no alert is shown first; the one-second wait
    // applies all the same.
    f.alert()->changeOfConnectionAction(kFirst, request);
    f.timers->advance(std::chrono::seconds(1));
    ASSERT_EQ(f.engine->dials.size(), 1u);
    EXPECT_EQ(f.engine->dials[0].via, core::ConnectVia::DedicatedIp);
    EXPECT_EQ(f.engine->dedicatedHosts[0].size(), 1u);

    const catalogue::Server fastest("f", "Fastest", catalogue::ServerType::FastestServer, "");
    // Accepting a fastest-server record adds no dial, so the count must still be the 1 left by the
    // dedicated location.
    f.alert()->changeOfConnectionAction(kFirst, Alert::ConnectionRequest{fastest});
    f.timers->advance(std::chrono::seconds(1));
    EXPECT_EQ(f.engine->dials.size(), 1u);
}

TEST(ChangeOfConnectionTest, OnlyExpiredAndDisabledRefusalsRaiseAlerts) {
    // Codes 701 and 533 lead to the expired and disabled alerts. The other two stand for refusals
    // that end silently, which the empty title expresses.
    const std::pair<long, std::optional<std::string>> cases[] = {
        {701, "user.expire.popup.title"},
        {533, "user.disable.popup.title"},
        {998, std::nullopt},
        {-1000, std::nullopt},
    };
    for (const auto& [code, title] : cases) {
        SCOPED_TRACE(code);
        test::ScopedManualMainQueue queue;
        KitFixture f;
        f.engine->refusal = code;
        // Skips the question and its delay, so the refusal comes from the engine within this call
        // and just the alert is left waiting on the queue.
        f.alert()->connectNewLocation(
            {catalogue::Server("PL", "Poland", catalogue::ServerType::Country, "PL")});
        EXPECT_TRUE(f.presenter->shown.empty());  // shown on the main queue, not at once
        queue.drain();
        if (title) {
            ASSERT_EQ(f.presenter->shown.size(), 1u);
            EXPECT_EQ(f.presenter->last().message.value, *title);
        } else {
            EXPECT_TRUE(f.presenter->shown.empty());
        }
    }
}

// --- Account alerts --------------------------------------------------------------------------

TEST(UserExpiredTest, AccountsAddAButtonAndTheAdditionAndTheButtonsAct) {
    // An empty reason counts as no reason and falls back to the standard message. A second account
    // changes two things together: a third button appears, and the sentence about switching is
    // joined to the reason with a space.
    const struct {
        int accounts;
        std::optional<std::string> reason;
        std::size_t buttons;
        std::string text;
    } cases[] = {
        {1, std::nullopt, 2, "user.expire.message"},
        {1, std::string(), 2, "user.expire.message"},
        {1, std::string("Card declined"), 2, "Card declined"},
        {2, std::string("Card declined"), 3,
         "Card declined You can also switch to another VPN account of yours."},
    };
    for (const auto& item : cases) {
        KitFixture f;
        setAccounts(f, item.accounts);
        f.context.user->setExpiryReason(item.reason);
        f.context.user->setBillingCycle(std::string("12"));
        f.alert()->showUserExpired(Alert::ExpirySource::appLaunch);
        const AlertSpec& spec = f.presenter->last();
        EXPECT_EQ(spec.buttons.size(), item.buttons);
        EXPECT_EQ(spec.informative.value, item.text);
        // The event is recorded when the alert appears, before any answer. A billing detail that
        // was not set, here the payment gateway, is sent as an empty string instead of being left
        // out.
        ASSERT_EQ(events(f), std::vector{Event::appExpiryPopupShown});
        EXPECT_EQ(f.tracker->events[0].second,
                  (nlohmann::json{
                      {"via", "app launch"}, {"billing_cycle", "12"}, {"payment_gateway", ""}}));

        // The same alert is answered three times, ending with the button that opens a page, so the
        // empty list checked after the second answer also covers the third button. With one
        // account the third response has no button behind it and must post nothing.
        f.presenter->answer(kThird);
        EXPECT_EQ(f.count("ShowVPNAccountsNotification"), item.accounts >= 2 ? 1u : 0u);
        f.presenter->answer(kSecond);
        EXPECT_TRUE(f.workspace->openedUrls.empty());
        f.presenter->answer(kFirst);
        ASSERT_EQ(f.workspace->openedUrls.size(), 1u);
        // Just the beginning of the address is compared, because the rest depends on the version.
        EXPECT_TRUE(f.workspace->openedUrls[0].starts_with(
            "https://www.example.test/us/en/home/renewal?version="));
    }
}

TEST(UserDisabledTest, HelpPageAndARecountedSwitchOfAccount) {
    KitFixture f;
    setAccounts(f, 2);
    f.alert()->showUserDisabled();
    EXPECT_EQ(f.presenter->last().buttons.size(), 3u);
    setAccounts(f, 1);  // the list shrank while the alert was up
    f.presenter->answer(kThird);
    // Three buttons were built for two accounts, but the answer counts the accounts again. With
    // one left there is nothing to switch to, so the third button posts nothing.
    EXPECT_EQ(f.count("ShowVPNAccountsNotification"), 0u);
    f.presenter->answer(kFirst);
    ASSERT_EQ(f.workspace->openedUrls.size(), 1u);
    EXPECT_TRUE(f.workspace->openedUrls[0].starts_with(
        "https://answers.example.test/qoxvpn/ukp.aspx?donelr=1&version="));
}

TEST(SignOutAlertsTest, EachLogoutButtonSendsItsReasonThenSignsOut) {
    // The sign-out button is the first one in some alerts and the second in others, so each row
    // names its own response. A row without a reason is an answer that must neither sign out nor
    // track anything. The show functions take the fixture as a parameter because a fresh one is
    // made for each row.
    const struct {
        const char* name;
        std::function<void(KitFixture&)> show;
        int response;
        std::optional<std::string> reason;
    } cases[] = {
        {"password changed",
         [](KitFixture& f) { f.alert()->showPasswordChanged(AppScreen::Dashboard); }, kFirst,
         "password changed"},
        {"password later",
         [](KitFixture& f) { f.alert()->showPasswordChanged(AppScreen::Dashboard); }, kSecond,
         std::nullopt},
        {"user info",
         [](KitFixture& f) {
             f.alert()->showUserInfoFailed({AppScreen::Dashboard, {}, nullptr}, [] {});
         },
         kSecond, "fetch user details failed"},
        {"vpn password",
         [](KitFixture& f) {
             f.alert()->showVPNPasswordFailed({AppScreen::Dashboard, {}, nullptr}, [] {});
         },
         kSecond, "vpn password error"},
        {"import token",
         [](KitFixture& f) {
             f.alert()->showImportTokenFailed({AppScreen::Dashboard, {}, nullptr});
         },
         kFirst, "fa migration failed"},
        {"migration logout",
         [](KitFixture& f) {
             f.alert()->showMigrateConsentFailed(AppScreen::Dashboard, nullptr, [](bool) {});
         },
         kSecond, "profile"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        KitFixture f;
        item.show(f);
        f.presenter->answer(item.response);
        if (!item.reason) {
            EXPECT_TRUE(f.signOuts.empty());
            EXPECT_TRUE(f.tracker->events.empty());
            continue;
        }
        EXPECT_EQ(f.signOuts.size(), 1u);
        // The rows that could pass an authentication tracker pass null, and the logout event still
        // arrives: it goes to the context's own tracker. The check is an ASSERT because events[0]
        // is read next.
        ASSERT_EQ(events(f), std::vector{Event::appLogout});
        EXPECT_EQ(
            f.tracker->events[0].second,
            (nlohmann::json{{"selected_interface_screen", "Dashboard"}, {"reason", *item.reason}}));
    }
}

TEST(SignInFailureTest, MethodFollowsTheOriginWhenShownAndOnRetry) {
    // The screen the failure came from decides the method text: Login gives fa_login and Splash
    // gives fa_already_logged_in. Both events of a pass must carry the same one.
    for (const auto& [from, method] : {std::pair{AppScreen::Login, "fa_login"},
                                       std::pair{AppScreen::Splash, "fa_already_logged_in"}}) {
        KitFixture f;
        auto authentication =
            std::make_shared<catalogue::test::RecordingTracker>(f.stores.defaults);
        int retries = 0;
        f.alert()->showUserInfoFailed(
            {from, Error{"Network", -1009, "Offline", {}}, authentication},
            [&retries] { ++retries; });
        f.presenter->answer(kFirst);
        EXPECT_EQ(retries, 1);
        // Two events in order: the failure, recorded on showing with the error's description and
        // code, and then the retry click. A retry runs the caller's closure and signs nobody out.
        ASSERT_EQ(authentication->events.size(), 2u);
        EXPECT_EQ(authentication->events[0].first, Event::appFailFetchUserDetails);
        EXPECT_EQ(authentication->events[0].second, (nlohmann::json{{"reason", "Offline"},
                                                                    {"error_code", -1009},
                                                                    {"method", method},
                                                                    {"action", "user info"}}));
        EXPECT_EQ(authentication->events[1].first, Event::appClickRetryFetchUserDetails);
        EXPECT_EQ(authentication->events[1].second["method"], method);
        EXPECT_TRUE(f.signOuts.empty());
    }
}

TEST(SignInFailureTest, MigrationProceedTellsTheCallerOnce) {
    KitFixture f;
    auto authentication = std::make_shared<catalogue::test::RecordingTracker>(f.stores.defaults);
    std::vector<bool> answers;
    f.alert()->showMigrateConsentFailed(AppScreen::Dashboard, authentication,
                                        [&answers](bool out) { answers.push_back(out); });
    f.presenter->answer(kThird);
    f.presenter->answer(kFirst);
    // Two answers in a row leave a single callback. Its argument tells whether the user was signed
    // out, so false lets the caller go on with the session.
    EXPECT_EQ(answers, std::vector{false});
    // One event comes from showing the question and one from answering it; the further answer adds
    // none. Both carry the screen name under login_via.
    ASSERT_EQ(authentication->events.size(), 2u);
    for (const auto& [event, properties] : authentication->events) {
        EXPECT_EQ(properties, (nlohmann::json{{"login_via", "Dashboard"}, {"action", "email"}}));
    }
    EXPECT_TRUE(f.signOuts.empty());
}

// The question ends only by its buttons: a response it does not list (its sheet ended from
// outside) tells the caller nothing, and nobody is signed out.
TEST(SignInFailureTest, TheMigrationQuestionCallsNothingForAResponseItDoesNotList) {
    KitFixture f;
    std::vector<bool> answers;
    f.alert()->showMigrateConsentFailed(AppScreen::Login, nullptr,
                                        [&answers](bool out) { answers.push_back(out); });
    f.presenter->answer(AlertSpec::kAborted);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(f.signOuts.empty());
    // Still one alert: the question is not put again here, unlike after a sign-out that did not go
    // through.
    EXPECT_EQ(f.presenter->shown.size(), 1u);
}

TEST(SignInFailureTest, MigrationLogoutReportsOnlyASignOutThatHappened) {
    for (const bool signedOut : {true, false}) {
        SCOPED_TRACE(signedOut ? "signed out" : "kept the connection");
        KitFixture f;
        // Chooses the result the fixture gives when the alert asks it to sign out; false is the
        // case where the user stays signed in.
        f.signOutSucceeds = signedOut;
        std::vector<bool> answers;
        f.alert()->showMigrateConsentFailed(AppScreen::Login, nullptr,
                                            [&answers](bool out) { answers.push_back(out); });
        f.presenter->answer(kSecond);
        // The list counts attempts, so it holds one entry even when the sign-out did not succeed.
        EXPECT_EQ(f.signOuts.size(), 1u);
        if (signedOut) {
            EXPECT_EQ(answers, std::vector{true});
            EXPECT_EQ(f.presenter->shown.size(), 1u);
            continue;
        }
        // Still signed in: nothing is reported and the choice is asked for again.
        EXPECT_TRUE(answers.empty());
        ASSERT_EQ(f.presenter->shown.size(), 2u);
        EXPECT_EQ(f.presenter->last().informative.value, "migrate.consent.failed");
        f.presenter->answer(kFirst);
        EXPECT_EQ(answers, std::vector{false});
    }
}

TEST(QuitWarningTest, KillSwitchIsOffBeforeTheSignOutHalfASecondLater) {
    KitFixture f;
    f.preferences->setEnableIKS(true);
    f.alert()->showQuitWarning();
    f.presenter->answer(kFirst);
    // Checked before the timers move, because the kill switch must already be off while the
    // sign-out is still waiting.
    EXPECT_FALSE(f.preferences->enableIKS());
    f.timers->advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(f.signOuts.empty());
    f.timers->advance(std::chrono::milliseconds(1));
    // The fixture writes the kill switch's state into the entry at the moment of the sign-out, so
    // this text proves the order and not just the final values. 499 ms plus 1 ms fixes the delay
    // at half a second.
    EXPECT_EQ(f.signOuts, std::vector<std::string>{"signed out, kill switch off"});
}

TEST(PagesTest, RenewalAndPricingOpenOnlyOnTheFirstButton) {
    KitFixture f;
    f.alert()->showSubscriptionExpired();
    f.presenter->answer(kSecond);
    f.alert()->showSubscriptionRequired();
    f.presenter->answer(kFirst);
    // One page after two alerts: the second button of the expired alert opened nothing, and the
    // first button of the required alert opened the pricing page.
    ASSERT_EQ(f.workspace->openedUrls.size(), 1u);
    EXPECT_TRUE(f.workspace->openedUrls[0].starts_with("https://www.example.test/pricing/?"));
}

// --- Connection alerts -----------------------------------------------------------------------

TEST(SwitchServerTest, EachAcceptAddsTheNasIdentifierAndReconnectsTheLastServer) {
    KitFixture f;
    const catalogue::Server germany("DE", "Germany", catalogue::ServerType::Country, "DE");
    f.appPreferences->setAnalyticsConnectedProperties(nlohmann::json{{"protocol", "IPSEC"}});
    f.appPreferences->setLastConnection(std::optional(lastConnection(germany, "nas-1")));
    f.alert()->showSwitchServer();
    f.presenter->answer(kFirst);
    // The first accept goes through the shown alert and this one straight to the action; both must
    // behave alike. The identifier is appended without a check for duplicates, so nas-1 is
    // expected twice.
    f.alert()->switchServerAction(kFirst);
    EXPECT_EQ(f.appPreferences->exculdedIdentifiersForSwitchServer(),
              (std::vector<std::string>{"nas-1", "nas-1"}));
    ASSERT_EQ(f.engine->dials.size(), 2u);
    // The interface is replaced by SwitchServer, while the screen is kept from the stored record.
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterface,
              core::SelectedInterface::SwitchServer);
    EXPECT_EQ(f.engine->dials[0].lastConnection.selectedInterfaceScreen,
              core::SelectedInterfaceScreen::Dashboard);
    EXPECT_FALSE(f.engine->dials[0].refuseIfConnected);
    EXPECT_TRUE(f.vpn->calls.empty());  // no disconnect first
    // The accept event takes its properties from the analytics values stored for the connection,
    // set at the top of this test.
    EXPECT_EQ(f.tracker->events[0].second, (nlohmann::json{{"protocol", "IPSEC"}}));

    // A record without an identifier adds an empty string to the list and one extra event after
    // the accept. The reconnect still happens, which makes it the third dial.
    f.appPreferences->setLastConnection(std::optional(lastConnection(germany, std::nullopt)));
    f.tracker->events.clear();
    f.alert()->switchServerAction(kFirst);
    EXPECT_EQ(f.appPreferences->exculdedIdentifiersForSwitchServer()->back(), "");
    EXPECT_EQ(events(f),
              (std::vector{Event::appAcceptSwitchServerPopup, Event::appEmptyNasIdentifier}));

    // A damaged list starts again; a damaged last connection counts as none.
    (void)f.stores.defaults->set("AppPreference.exculdedIdentifiersForSwitchServer", 42.0);
    // The last connection still has no identifier, so the list that replaces the unreadable number
    // holds one empty string. This accept is the fourth dial.
    f.alert()->switchServerAction(kFirst);
    EXPECT_EQ(f.appPreferences->exculdedIdentifiersForSwitchServer(), std::vector<std::string>{""});
    (void)f.stores.defaults->set("AppPreference.lastConnection", std::string("garbage"));
    f.alert()->switchServerAction(kFirst);
    EXPECT_EQ(f.engine->dials.size(), 4u);  // none for the damaged record

    // Cleared so that the cancel event is the single one left; the second button tracks and does
    // nothing else, leaving the dial count at 4.
    f.tracker->events.clear();
    f.alert()->switchServerAction(kSecond);
    EXPECT_EQ(events(f), std::vector{Event::appCancelSwitchServerPopup});
    EXPECT_EQ(f.engine->dials.size(), 4u);
    EXPECT_TRUE(f.presenter->shown.size() == 1u);  // only the switch alert itself
}

TEST(UnableToConnectTest, TheCountdownStopsForAnyButtonAndEachButtonActs) {
    // The first button turns the check off before reconnecting and stores a new connection id. The
    // second lifts the firewall without a new attempt, and the third does nothing beyond stopping
    // the countdown, which happens once for each of the three.
    const struct {
        int response;
        std::vector<std::string> calls;
        bool newAttempt;
    } cases[] = {
        {kFirst, {"check off", "reconnect"}, true},
        {kSecond, {"firewall off"}, false},
        {kThird, {}, false},
    };
    for (const auto& item : cases) {
        KitFixture f;
        int stops = 0;
        f.alert()->showUnableToConnectWithKillSwitch({}, [&stops] { ++stops; });
        f.presenter->answer(item.response);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(f.vpn->calls, item.calls);
        EXPECT_EQ(f.appPreferences->onGoingConnectionId().has_value(), item.newAttempt);
        if (item.newAttempt) {
            EXPECT_EQ(f.appPreferences->onGoingConnectionId(), "800000000.5");
        }
        if (item.response == kSecond) {
            ASSERT_EQ(events(f), std::vector{Event::appResumeInternetIks});
            // The interface is empty when the firewall is lifted from this alert; lifting it by
            // cancelling a connection fills it in, and that difference tells the two sources of
            // the event apart.
            EXPECT_EQ(f.tracker->events[0].second, (nlohmann::json{{"selected_interface", ""}}));
        }
    }
}

TEST(CancelConnectionTest, FirstButtonReleasesTheFirewallAndCancels) {
    KitFixture f;
    f.appManager->lastVPNStateConnected = true;
    f.alert()->showCancelConnection();
    f.presenter->answer(kSecond);
    EXPECT_TRUE(f.vpn->calls.empty());
    f.presenter->answer(kFirst);
    // The order is part of the check: the firewall is released before the attempt is cancelled.
    // The connected flag is cleared as well.
    EXPECT_EQ(f.vpn->calls, (std::vector<std::string>{"firewall off", "cancel"}));
    EXPECT_FALSE(f.appManager->lastVPNStateConnected.load());
    EXPECT_EQ(f.tracker->events.back().second,
              (nlohmann::json{{"selected_interface", "Connection Cancel Button"}}));
}

// Lifting the firewall is what the user asked for: rules the helper keeps get said so.
TEST(FirewallReleaseTest, RulesThatStayOnAreReportedAfterResumeAndCancel) {
    const struct {
        const char* name;
        bool fromCancel;
        bool lifts;
    } cases[] = {
        {"resume, lifted", false, true},
        {"resume, stays on", false, false},
        {"cancel, lifted", true, true},
        {"cancel, stays on", true, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        KitFixture f;
        f.vpn->firewallEnabled = true;
        // When this is false the fake keeps its rules on although it was asked to drop them, which
        // is the case that needs a second alert.
        f.vpn->firewallDisables = item.lifts;
        if (item.fromCancel) {
            f.alert()->showCancelConnection();
        } else {
            // The stop callback is left empty here, so answering has to work without one.
            f.alert()->showUnableToConnectWithKillSwitch({}, {});
        }
        // Copied before the answer, because last() will refer to the second alert if one is
        // raised.
        const std::string asked = f.presenter->last().message.value;
        f.presenter->answer(item.fromCancel ? kFirst : kSecond);
        EXPECT_EQ(events(f), std::vector{Event::appResumeInternetIks});
        EXPECT_EQ(f.presenter->last().message.value,
                  item.lifts ? asked : std::string("alert.iks.firewall.still.on.title"));
        EXPECT_EQ(f.presenter->shown.size(), item.lifts ? 1u : 2u);
    }
}

TEST(CompletionAlertsTest, CompletionsFollowTheAnswer) {
    KitFixture f;
    std::vector<std::string> seen;
    auto record = [&seen](std::string what) { seen.push_back(std::move(what)); };
    // The three answers give 5, 3 and 2 entries. The first runs each completion. The second leaves
    // out the two alerts whose completion has no argument. The third also leaves out the modal
    // helper, which calls its handler for the first two buttons alone, while the two warnings
    // report no for it.
    for (int response : {kFirst, kSecond, kThird}) {
        f.alert()->showBypassCensorshipWarning(
            [&](bool yes) { record(yes ? "bypass yes" : "bypass no"); });
        f.presenter->answer(response);
        f.alert()->showStreamingServersWarning(
            [&](bool yes) { record(yes ? "stream yes" : "stream no"); });
        f.presenter->answer(response);
        f.alert()->showDedicatedIPKillSession([&] { record("kill"); });
        f.presenter->answer(response);
        f.alert()->showDedicatedProtocolNotSupported([&] { record("protocol"); });
        f.presenter->answer(response);
        Alert::handleModalResponse(response,
                                   [&](bool yes) { record(yes ? "modal yes" : "modal no"); });
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"bypass yes", "stream yes", "kill", "protocol",
                                              "modal yes", "bypass no", "stream no", "modal no",
                                              "bypass no", "stream no"}));
    // The last alert shown is the one about the unsupported protocol, so its argument is the
    // protocol name put into the text.
    EXPECT_EQ(f.presenter->last().informative.arguments, std::vector<std::string>{"IPSEC"});
}

// --- Settings and relaunch -------------------------------------------------------------------

TEST(RelaunchTest, TheFlagIsSetBeforeQuitAndTheNewInstanceIsTold) {
    KitFixture f;
    std::vector<std::string> steps;
    // The relauncher is replaced before the alert is asked for, with a quit that samples the
    // relaunching flag. The flag must therefore be set before quitting; setting it afterwards
    // would record plain "quit".
    f.context.relauncher = std::make_shared<Relauncher>(Relauncher::Environment{
        f.workspace, "/opt/qoxvpn/QoxVPN", std::nullopt,
        [&steps] { steps.push_back(isRelaunching() ? "quit, relaunching" : "quit"); }});
    // The pointer is just a non-null value with no object behind it, so it must not be
    // dereferenced.
    f.alert()->showChangeLanguage(reinterpret_cast<const void*>(0x1));
    f.presenter->answer(kSecond);
    EXPECT_TRUE(steps.empty());
    f.presenter->answer(kFirst);
    EXPECT_EQ(steps, std::vector<std::string>{"quit, relaunching"});
    ASSERT_EQ(f.workspace->launches.size(), 1u);
    EXPECT_EQ(f.workspace->launches[0].path, "/opt/qoxvpn/QoxVPN");
    EXPECT_EQ(f.workspace->launches[0].arguments, std::vector<std::string>{"--relaunched"});
}

TEST(RelaunchTest, RestartRunsTheScriptWithTheExecutableOrShowsTheFailure) {
    // The program quits just when the launch succeeded. A missing script and a launch error both
    // keep it running and raise the failure alert, so the user is not left without a running
    // program.
    const struct {
        std::optional<std::string> script;
        std::optional<Error> launchError;
        bool failed;
    } cases[] = {
        {std::string("/res/restart.sh"), std::nullopt, false},
        {std::nullopt, std::nullopt, true},
        {std::string("/res/restart.sh"), Error{"Workspace", 2, "cannot start"}, true},
    };
    for (const auto& item : cases) {
        KitFixture f;
        test::ScopedManualMainQueue queue;
        int quits = 0;
        f.workspace->launchError = item.launchError;
        f.context.relauncher = std::make_shared<Relauncher>(Relauncher::Environment{
            f.workspace, "/opt/qoxvpn/QoxVPN", item.script, [&quits] { ++quits; }});
        f.alert()->restartApplication();
        // The result is handled on the main queue, so neither the quit count nor the alert can be
        // checked before this.
        queue.drain();
        EXPECT_EQ(quits, item.failed ? 0 : 1);
        if (item.failed) {
            ASSERT_EQ(f.presenter->shown.size(), 1u);
            EXPECT_EQ(f.presenter->last().message.value, "alert.title.restartFailed");
        } else {
            // The shell is launched with the script as its first argument and the executable after
            // it, so the script receives the path to start as its own argument.
            EXPECT_EQ(f.workspace->launches[0].path, "/bin/sh");
            EXPECT_EQ(f.workspace->launches[0].arguments,
                      (std::vector<std::string>{"/res/restart.sh", "/opt/qoxvpn/QoxVPN"}));
        }
    }
}

TEST(RelaunchTest, TheNewInstanceWaitsBoundedForTheOldOneToLeave) {
    platform::FakeWorkspace workspace;
    workspace.runningNames.insert("com.qox.vpn");
    std::chrono::milliseconds slept{0};
    int polls = 0;
    // Replaces the real sleep: it adds up the requested time and plays the old instance leaving on
    // the third poll. Three steps of 200 ms make the 600 ms expected below.
    auto sleep = [&](std::chrono::milliseconds step) {
        slept += step;
        if (++polls == 3) workspace.runningNames.clear();  // the old instance quits
    };
    EXPECT_TRUE(Relauncher::waitForPreviousInstance(
        workspace, "com.qox.vpn", std::chrono::seconds(30), std::chrono::milliseconds(200), sleep));
    EXPECT_EQ(slept, std::chrono::milliseconds(600));

    workspace.runningNames.insert("com.qox.vpn");
    // Starts the counter so low that it cannot reach 3: the limit of 30 s allows 150 polls of 200
    // ms, which takes it to -850. The name stays registered, so the wait gives up and returns
    // false after exactly 30 s.
    polls = -1000;
    slept = std::chrono::milliseconds(0);
    EXPECT_FALSE(Relauncher::waitForPreviousInstance(
        workspace, "com.qox.vpn", std::chrono::seconds(30), std::chrono::milliseconds(200), sleep));
    EXPECT_EQ(slept, std::chrono::seconds(30));
}

TEST(LanguagePromptTest, TheHandlerGetsTheAnswerAndTheLanguage) {
    KitFixture f;
    std::vector<std::string> decisions;
    auto decide = [&decisions](bool confirmed, const std::string& language) {
        decisions.push_back(language + (confirmed ? " yes" : " no"));
    };
    // The handler is called for a refusal too, with false, so a caller must look at the flag and
    // not take the call itself as consent.
    f.alert()->confirmLanguageChangeToPolish(reinterpret_cast<const void*>(0x1), decide);
    f.presenter->answer(kFirst);
    f.alert()->confirmLanguageChangeToEnglish(reinterpret_cast<const void*>(0x1), decide);
    f.presenter->answer(kSecond);
    EXPECT_EQ(decisions, (std::vector<std::string>{"pl yes", "en no"}));
}

TEST(ClearPreferencesTest, OnlyTheFirstButtonResets) {
    for (int response : {kFirst, kSecond}) {
        KitFixture f;
        // Set to a value that a reset changes: after the first button it reads false again, after
        // the second it is still true.
        f.preferences->setReconnectOnLaunch(true);
        PopupManager(f.presenter).showClearPreferencesAlert(f.preferences);
        f.presenter->answer(response);
        EXPECT_EQ(f.preferences->reconnectOnLaunch(), response != kFirst);
    }
}

// --- Support alerts --------------------------------------------------------------------------

TEST(ReferAFriendTest, IdentityItemsFollowTheSignInMethod) {
    // A known method decides by itself: email adds the identity items without a stored login, and
    // username leaves them out even when the login looks like an address. With no method, two
    // things are needed together: the user is remembered and the login is an e-mail address.
    const struct {
        const char* name;
        std::optional<std::string> method;
        bool remember;
        std::optional<std::string> login;
        bool identity;
    } cases[] = {
        {"email", std::string("email"), false, std::nullopt, true},
        {"username", std::string("username"), true, std::string("a@b.test"), false},
        {"unknown, remembered e-mail", std::nullopt, true, std::string("ann@mail.test"), true},
        {"unknown, not remembered", std::nullopt, false, std::string("ann@mail.test"), false},
        {"unknown, not an address", std::nullopt, true, std::string("ann"), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        KitFixture f;
        auto& user = *f.context.user;
        user.setLoginMethod(item.method);
        user.setRememberMe(item.remember);
        user.setLoginUsername(item.login);
        const auto link = f.alert()->referAFriendLink();
        // An ASSERT, since the link is dereferenced on the next lines.
        ASSERT_TRUE(link);
        // This name is the fixture's VPN user name and not the login set above, so it is in the
        // link for every row.
        EXPECT_NE(link->find("&sUsername=alice"), std::string::npos) << *link;
        EXPECT_EQ(link->find("&uuid=") != std::string::npos, item.identity) << *link;
        if (item.identity) {
            // No uuid stored: the token is the digest of the salt alone, still 32 hex digits.
            EXPECT_TRUE(link->ends_with("&uuid=&token=" + core::md5Hex("qoxsal"))) << *link;
        }
    }
}

TEST(ReferAFriendTest, AnswersSetTheFlagOpenTheLinkAndTrack) {
    KitFixture f;
    f.alert()->showReferAFriend();
    // The second button tracks referred as false and leaves the stored flag unset, so the same
    // alert can then be answered with the first button. That one sets the flag and opens the one
    // page.
    f.presenter->answer(kSecond);
    EXPECT_FALSE(f.preferences->referredAFriend());
    f.presenter->answer(kFirst);
    EXPECT_TRUE(f.preferences->referredAFriend());
    ASSERT_EQ(f.workspace->openedUrls.size(), 1u);
    EXPECT_TRUE(f.workspace->openedUrls[0].starts_with("https://www.example.test/invite-friend/?"));
    ASSERT_EQ(f.tracker->events.size(), 2u);
    EXPECT_EQ(f.tracker->events[0].second, (nlohmann::json{{"referred", false}}));
    EXPECT_EQ(f.tracker->events[1].second, (nlohmann::json{{"referred", true}}));
}

TEST(RateAppTest, TheThreeAnswers) {
    // The third answer sets the rated flag too, which is how asking again is turned off without a
    // rating; reminding later leaves it unset.
    const struct {
        int response;
        bool rated;
        const char* action;
    } cases[] = {{kFirst, true, "Rate 5 Stars"},
                 {kSecond, false, "Remind Later"},
                 {kThird, true, "Do not ask again"}};
    for (const auto& item : cases) {
        KitFixture f;
        // The argument selects the prompt type, true for popup and false for in-session. It is
        // true for one row, so both texts are covered.
        f.alert()->showRateApp(item.response == kSecond);
        f.presenter->answer(item.response);
        EXPECT_EQ(f.preferences->ratedOnStore(), item.rated);
        EXPECT_EQ(
            f.tracker->events.back().second,
            (nlohmann::json{{"action", item.action},
                            {"prompt-type", item.response == kSecond ? "popup" : "in-session"}}));
    }
}

TEST(RecoveryLinkTest, OnlyOneWholeLinkOpens) {
    // The value must be an array whose text is a web link from start to end. A bare string, an
    // empty array, a link inside a sentence and a javascript: text open nothing, while a link with
    // a path and a query opens unchanged.
    const std::pair<nlohmann::json, std::optional<std::string>> cases[] = {
        {nlohmann::json::object(), std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", "https://a.test"}}, std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", nlohmann::json::array()}}, std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", {"no link here"}}}, std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", {"see https://a.test now"}}}, std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", {"javascript:alert(1)"}}}, std::nullopt},
        {{{"NSRecoveryAttempterErrorKey", {"https://a.test/help?x=1"}}}, "https://a.test/help?x=1"},
    };
    for (const auto& [info, expected] : cases) {
        KitFixture f;
        f.alert()->show(Error{"X", 1, "Failed", info});
        f.presenter->answer(kFirst);
        EXPECT_EQ(f.workspace->openedUrls.empty(), !expected) << info.dump();
        if (expected) {
            EXPECT_EQ(f.workspace->openedUrls[0], *expected);
        }
    }
}

// The request layer's fixed texts are English; an alert shows them in the interface's language
// with their code, and any other text as it came.
TEST(ErrorAlertTest, RequestLayerTextsTakeTheInterfaceLanguage) {
    // The first two descriptions are taken from the request layer itself, so they match its
    // current wording. The third also ends in a number in brackets, which shows that such an
    // ending alone does not trigger the translation.
    const std::pair<std::string, std::string> cases[] = {
        {api::Networking::errorMessage(4864),
         "Coś poszło nie tak. Spróbuj ponownie później lub skontaktuj się z pomocą techniczną. "
         "(4864)"},
        {api::Networking::errorMessage(-1009),
         "Wygląda na to, że nie masz połączenia z internetem. (-1009)"},
        {"The provider's own words (7)", "The provider's own words (7)"},
    };
    for (const auto& [description, shown] : cases) {
        KitFixture f;
        ASSERT_TRUE(f.localizer->setLanguage("pl").ok());
        f.alert()->show(Error{"X", 1, description, {}});
        ASSERT_FALSE(f.presenter->shown.empty());
        EXPECT_EQ(f.presenter->last().message.value, shown);
    }
}

// --- Gate, popup manager, list refusals ------------------------------------------------------

TEST(ConnectGateTest, StatusAndUserNameDecide) {
    using Status = core::User::Status;
    const std::optional<Status> statuses[] = {Status::Inactive, Status::In_active, Status::Active,
                                              Status::Expired,  Status::Disabled,  Status::Unknown,
                                              Status::Unpaid,   Status::Paid,      std::nullopt};
    const std::optional<std::string> names[] = {std::nullopt, std::string(), std::string("alice")};
    // Three names against nine statuses give 27 combinations, each with its own fixture so that an
    // alert from one cannot be mistaken for another's.
    for (const auto& name : names) {
        for (const auto& status : statuses) {
            KitFixture f;
            auto user = f.context.user;
            user->setVpnUsername(name);
            // An empty entry leaves the user without a status being set here, and that must be
            // refused as well.
            if (status) user->setStatus(*status);
            ConnectGate gate(user, [&f] { return f.alert(); });
            const bool allowed = gate.canUserConnect();
            const bool named = name && !name->empty();
            // Comparing an empty optional with Active gives false, so the missing status needs no
            // case of its own.
            EXPECT_EQ(allowed, named && status == Status::Active);
            std::string shown = f.presenter->shown.empty() ? "" : f.presenter->last().message.value;
            // The name is checked before the status: an expired user without a name gets the
            // general error and not the renewal alert. A named user with a status other than
            // Active or Expired is refused without an alert.
            const std::string expected = !named                      ? "alert.title.error"
                                         : status == Status::Expired ? "user.expire.popup.title"
                                                                     : "";
            EXPECT_EQ(shown, expected);
            if (status == Status::Expired && named) {
                EXPECT_EQ(f.presenter->last().buttons,
                          (std::vector<std::string>{"renew.now", "cancel"}));
            }
        }
    }
}

TEST(ConnectGateTest, MenuAndBackPostTheirTabs) {
    KitFixture f;
    // The alert maker is left empty because moving between tabs does not need it; the notification
    // center is passed so that the posts land in the fixture's list.
    ConnectGate gate(f.context.user, {}, &f.stores.center);
    gate.showMenu();
    gate.back();
    std::vector<AppMainViewController::Tab> tabs;
    for (const auto& note : f.stores.posts) {
        if (note.name == AppMainViewController::kAppShowController) {
            // The tab travels as the notification's object and must have exactly this type, or the
            // any_cast throws std::bad_any_cast.
            tabs.push_back(std::any_cast<AppMainViewController::Tab>(note.object));
            EXPECT_TRUE(note.userInfo.is_null());
        }
    }
    EXPECT_EQ(tabs, (std::vector{AppMainViewController::Tab::Tabs,
                                 AppMainViewController::Tab::Dashboard}));
}

TEST(PopupManagerTest, ExactlyOneClosureRunsForAnyAnswer) {
    // The aborted response is included because it must run the second closure, as the other two
    // buttons do; a caller can then rely on one of its closures running.
    for (int response : {kFirst, kSecond, kThird, AlertSpec::kAborted}) {
        KitFixture f;
        std::vector<std::string> ran;
        PopupManager(f.presenter)
            .showAutomaticProtocolDisableAlert([&] { ran.push_back("first"); },
                                               [&] { ran.push_back("other"); });
        f.presenter->answer(response);
        EXPECT_EQ(ran, std::vector<std::string>{response == kFirst ? "first" : "other"});
    }
}

TEST(ListRefusalTest, ARefusedRowRaisesTheKitsAlert) {
    KitFixture f;
    test::ScopedManualMainQueue queue;
    // The engine refuses because another connection exists, and the request must turn that into
    // the change-of-connection question through the adapter passed in below.
    f.engine->refusal = catalogue::ConnectionRequest::kOtherConnectionExists;
    catalogue::ConnectionRequest request({f.fetcher, f.engine, f.preferences,
                                          std::make_shared<KitConnectionAlerts>(f.context),
                                          &f.stores.center});
    request.send(catalogue::Server("PL", "Poland", catalogue::ServerType::Country, "PL"), false, {},
                 nullptr);
    // Nothing may be checked before this, as the alert is raised on the main queue.
    queue.drain();
    ASSERT_EQ(f.presenter->shown.size(), 1u);
    EXPECT_EQ(f.presenter->last().message.value, "coc.alert.title");
}

TEST(AccountAlertsTest, TheAccountFlowsAlertsCarryTheirScreenAndSource) {
    KitFixture f;
    auto authentication = std::make_shared<catalogue::test::RecordingTracker>(f.stores.defaults);
    KitAccountAlerts alerts(f.context, AppScreen::Login, Alert::ExpirySource::login,
                            authentication);
    // None of the eight alerts is answered, so the events checked below come from showing them.
    // The titles are compared in the order of these calls.
    alerts.showNoSubscription();
    alerts.showSubscriptionRequired();
    alerts.showUserExpired();
    alerts.showUserDisabled();
    alerts.showMigrateConsentFailed([](bool) {});
    alerts.showUserInfoFailed(Error{"Network", 1, "x", {}}, [] {});
    alerts.showVPNPasswordFailed(Error{"Network", 2, "y", {}}, [] {});
    alerts.showImportTokenFailed(Error{"Network", 3, "z", {}});
    std::vector<std::string> titles;
    for (const auto& shown : f.presenter->shown) titles.push_back(shown.spec.message.value);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "alert.title.error", "user.subscription.required",
                          "user.expire.popup.title", "user.disable.popup.title",
                          "alert.title.pardon", "alert.title.something.went.wrong",
                          "alert.title.something.went.wrong", "alert.title.something.went.wrong"}));
    EXPECT_EQ(f.tracker->events[0].second["via"], "login");
    // Of the eight alerts, the last four record one event each here, in call order: the migration
    // question, the user details, the VPN password and the import token. The last reports
    // fa_already_logged_in even though the adapter was made for the Login screen.
    ASSERT_EQ(authentication->events.size(), 4u);
    EXPECT_EQ(authentication->events[0].second["login_via"], "Login");
    EXPECT_EQ(authentication->events[1].second["method"], "fa_login");
    EXPECT_EQ(authentication->events[3].second["method"], "fa_already_logged_in");
}

}  // namespace
}  // namespace qox::kit
