/*
 * Drives the troubleshoot screen from a failed connection attempt to what the user sees and can
 * click. A test stores an attempt id and lets the screen appear, which sends a login request; the
 * scripted answer becomes an account state. Together with the automatic protocol setting, the last
 * connection and a support article, that state selects the texts, the buttons and the reported
 * result. Actions are then judged by their traces in the fixture: tracked events, posted
 * notifications, opened URLs, sign-outs and preference tabs.
 */
#include "core/md5_hex.h"
#include "feedback_test_support.h"
#include "ui/kit/app_main_tab.h"
#include "ui/support/troubleshoot_screen.h"

#include <gtest/gtest.h>

namespace qox::support::test {
namespace {

using AccountState = TroubleshootModel::AccountState;
using State = TroubleshootScreen::State;
using Action = TroubleshootScreen::Action;
using Status = core::User::Status;
using Event = core::EventTracker::Event;

// Kept apart from the test base class so that the table tests can create a new one for each case.
// A shared screen would carry the checked attempt, the article and the recorded events from one
// case into the next.
struct TroubleshootFixture : FeedbackFixture {
    TroubleshootFixture() {
        screenServices = services.troubleshoot();
        // Set before the screen is built from these services. The callback captures this, so the
        // fixture has to stay at one address.
        screenServices.openPreferences = [this](int tab) { preferenceTabs.push_back(tab); };
        screen = std::make_unique<TroubleshootScreen>(screenServices);
    }
    // A new failed attempt, shown once and answered.
    void failAttempt(const std::string& id, TroubleshootModel::LoginReply reply) {
        // The id has to differ from the one this screen checked last. With the same id
        // viewWillAppear sends no login request, and the reply would have nothing to answer.
        appPreferences->setOnGoingConnectionId(id);
        screen->viewWillAppear();
        answerLogin(std::move(reply));
    }
    void setDedicatedLastConnection() {
        catalogue::LastConnection last;
        last.server.type = catalogue::ServerType::DedicatedIp;
        last.server.code = "DE";
        appPreferences->setLastConnection<catalogue::Server>(last);
    }

    TroubleshootScreen::Services screenServices;
    std::unique_ptr<TroubleshootScreen> screen;
    std::vector<int> preferenceTabs;
};

struct Troubleshoot : ::testing::Test, TroubleshootFixture {};

// Only the API codes 1002 and 1003 count as a verdict against the account. A time-out or another
// API error says nothing about it, so the account is taken as active and the user still gets
// connection advice. In a list, Active, Expired and Disabled have states of their own and the
// other statuses, Paid included, become invalid, as does an empty list. The first entry decides:
// Disabled followed by Active gives disabled.
TEST(TroubleshootReply, BecomesAccountState) {
    struct Case {
        const char* name;
        TroubleshootModel::LoginReply reply;
        AccountState state;
    };
    const Error timeout{"NSURLErrorDomain", -1001, "The request timed out.", {}};
    const std::vector<Case> cases = {
        {"1002", FeedbackFixture::apiError(1002), AccountState::invalid},
        {"1003", FeedbackFixture::apiError(1003), AccountState::invalid},
        {"time-out", timeout, AccountState::active},
        {"server error", FeedbackFixture::apiError(500), AccountState::active},
        {"empty list", FeedbackFixture::loginWith({}), AccountState::invalid},
        {"active", FeedbackFixture::loginWith({Status::Active}), AccountState::active},
        {"expired", FeedbackFixture::loginWith({Status::Expired}), AccountState::expired},
        {"disabled", FeedbackFixture::loginWith({Status::Disabled}), AccountState::disabled},
        {"inactive", FeedbackFixture::loginWith({Status::Inactive}), AccountState::invalid},
        {"in-active", FeedbackFixture::loginWith({Status::In_active}), AccountState::invalid},
        {"unknown", FeedbackFixture::loginWith({Status::Unknown}), AccountState::invalid},
        {"unpaid", FeedbackFixture::loginWith({Status::Unpaid}), AccountState::invalid},
        {"paid", FeedbackFixture::loginWith({Status::Paid}), AccountState::invalid},
        {"first entry only", FeedbackFixture::loginWith({Status::Disabled, Status::Active}),
         AccountState::disabled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TroubleshootModel::accountState(c.reply), c.state) << c.name;
    }
}

TEST_F(Troubleshoot, ChecksTheStoredVpnAccount) {
    ASSERT_TRUE(stores.user()->setVpnPassword("s3cret"));
    appPreferences->setOnGoingConnectionId("100.5");
    screen->viewWillAppear();
    // Asserted before the element is read, since indexing an empty list would be undefined.
    ASSERT_EQ(loginRequests.size(), 1u);
    EXPECT_EQ(loginRequests[0], (nlohmann::json{{"username", "alice"}, {"password", "s3cret"}}));
}

// The account state is decided first, and the other inputs matter only when it is active. A
// dedicated IP as last connection then leads to contacting support, even with the automatic
// protocol off and an article at hand. Otherwise the protocol setting decides: when it is off the
// screen suggests switching, and the second button offers the article if there is one and live
// chat if not. The reported result is "switch" for all three active screens.
TEST(TroubleshootTable, StateDecidesScreenAndResult) {
    struct Case {
        const char* name;
        TroubleshootModel::LoginReply reply;
        bool dedicated;
        bool automatic;
        bool article;
        State state;
        const char* title;
        Action primary;
        const char* secondaryText;
        std::optional<Action> secondary;
        const char* result;
    };
    const auto active = FeedbackFixture::loginWith({Status::Active});
    const std::vector<Case> cases = {
        {"expired", FeedbackFixture::loginWith({Status::Expired}), false, true, false,
         State::expired, "troubleshoot.account.expired.title", Action::renewNow, "", std::nullopt,
         "expired"},
        {"disabled", FeedbackFixture::loginWith({Status::Disabled}), false, true, false,
         State::disabled, "troubleshoot.account.disabled.title", Action::disablePrimary, "",
         std::nullopt, "disabled"},
        {"invalid", FeedbackFixture::apiError(1003), false, true, false, State::invalid,
         "troubleshoot.account.invalid.title", Action::invalidPrimary, "", std::nullopt, "invalid"},
        {"automatic on", active, false, true, false, State::active,
         "troubleshoot.account.active.title", Action::liveChat, "", std::nullopt, "switch"},
        {"automatic off", active, false, false, false, State::switchToAutomaticProtocol,
         "troubleshoot.switch.automatic.protocol.title", Action::openAppPreferences,
         "troubleshoot.account.active.button.primary", Action::liveChat, "switch"},
        {"automatic off, article", active, false, false, true, State::switchToAutomaticProtocol,
         "troubleshoot.switch.automatic.protocol.title", Action::openAppPreferences,
         "troubleshoot.account.active.button.tertiary", Action::activeTertiary, "switch"},
        {"dedicated IP", active, true, false, true, State::contactSupport,
         "troubleshoot.contact.support.title", Action::liveChat, "", std::nullopt, "switch"},
        {"time-out", Error{"NSURLErrorDomain", -1001, "timed out", {}}, false, true, false,
         State::active, "troubleshoot.account.active.title", Action::liveChat, "", std::nullopt,
         "switch"},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        TroubleshootFixture f;
        if (c.dedicated) f.setDedicatedLastConnection();
        f.preferences->setAutomaticProtocol(c.automatic);
        if (c.article) {
            // The article is taken over before the login reply arrives, because the reply selects
            // the buttons. Setting the error alone is not enough here: updateSupportArticleURL is
            // the call that reads its link.
            auto error = std::make_shared<core::AppError>();
            error->url = "https://support.example/article/5";
            f.screen->error = error;
            f.screen->updateSupportArticleURL();
        }
        f.failAttempt(std::to_string(++attempt), c.reply);
        EXPECT_EQ(f.screen->state(), c.state) << c.name;
        EXPECT_EQ(f.screen->userStatusTitle.get(), c.title) << c.name;
        EXPECT_EQ(f.screen->primaryAction(), c.primary) << c.name;
        EXPECT_EQ(f.screen->secondaryButtonText.get(), c.secondaryText) << c.name;
        EXPECT_EQ(f.screen->secondaryAction(), c.secondary) << c.name;
        EXPECT_TRUE(f.screen->showUserStatusView.get()) << c.name;
        const auto results = f.eventsOf(Event::appCompleteTroubleshoot);
        // One reply must report exactly one result; the assertion also guards the index below.
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(results[0].second["result"], c.result) << c.name;
    }
}

TEST_F(Troubleshoot, ExpiredShowsOnlyTheExpiredState) {
    failAttempt("1", loginWith({Status::Expired}));
    EXPECT_EQ(screen->state(), State::expired);
    // The password did not change: the engine must not refuse the account as if it had.
    EXPECT_FALSE(preferences->passwordChanged());
    // Beyond the stored flag, no notification may tell other listeners that the password changed.
    EXPECT_EQ(count("PasswordChanged"), 0u);
}

TEST(TroubleshootTable, ActionGivesSolutionAndDismissal) {
    struct Case {
        Action action;
        const char* solution;  // nullptr: the action does nothing at all
        bool dismisses;
    };
    // Actions that close the screen do so by posting one dismiss notification. Renewing, the
    // disabled account's button and signing out leave it open. Several actions share a solution
    // text, so the text alone does not identify the button.
    const std::vector<Case> cases = {
        {Action::cancel, "cancel", true},
        {Action::renewNow, "renew", false},
        {Action::liveChat, "contact livechat", true},
        {Action::disablePrimary, "contact support", false},
        {Action::invalidPrimary, "logout", false},
        {Action::activeTertiary, "contact support", true},
        {Action::openAppPreferences, "switch protocol", true},
        {Action::resolutionPrimary, "switch location", true},
        {Action::activePrimary, "switch location", true},
    };
    for (const auto& c : cases) {
        TroubleshootFixture f;
        auto error = std::make_shared<core::AppError>();
        error->url = "https://support.example/article/5";
        // The old solution is there to be overwritten: the click event keeps "vpn_state" as given
        // and replaces "solution" with that of the action. The properties are set before the
        // attempt because the screen holds on to those it had when the check began.
        f.screen->utcProperties = nlohmann::json{{"vpn_state", "failed"}, {"solution", "old"}};
        f.screen->error = error;
        // Without an article activeTertiary would do nothing, and its case would find no click.
        f.screen->updateSupportArticleURL();
        f.failAttempt("7", FeedbackFixture::loginWith({Status::Active}));
        // Run directly, whether or not the current state offers the button. The account is active
        // here, yet renewNow still has to work.
        f.screen->perform(c.action);
        const auto clicks = f.eventsOf(Event::appClickCtaTroubleshoot);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].second,
                  (nlohmann::json{{"vpn_state", "failed"}, {"solution", c.solution}}));
        EXPECT_EQ(f.count(TroubleshootScreen::kDismissTroubleshoot), c.dismisses ? 1u : 0u)
            << c.solution;
    }
}

TEST_F(Troubleshoot, ActionsReachTheirTargets) {
    auto error = std::make_shared<core::AppError>();
    error->url = "https://support.example/article/5";
    screen->error = error;
    screen->updateSupportArticleURL();
    // No attempt has been checked at this point; the actions do not depend on one. The order
    // matters for the URLs below: the article is opened first and live chat second.
    screen->perform(Action::activeTertiary);
    screen->perform(Action::liveChat);
    screen->perform(Action::invalidPrimary);
    screen->perform(Action::openAppPreferences);
    screen->perform(Action::activePrimary);
    ASSERT_EQ(workspace->openedUrls.size(), 2u);
    EXPECT_EQ(workspace->openedUrls[0], "https://support.example/article/5");
    const std::string answers = context.webLinks->urlString(core::WebLink::SupportAnswers);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The query that follows the base link is checked only for the platform parameter.
    EXPECT_EQ(workspace->openedUrls[1].rfind(answers, 0), 0u);
    EXPECT_NE(workspace->openedUrls[1].find("platform="), std::string::npos);
    EXPECT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(preferenceTabs, std::vector<int>{1});
    ASSERT_EQ(count(kit::AppMainViewController::kAppShowController), 1u);
    // The list holds every posted notification, so others are skipped. The cast throws if the
    // object is not a tab, which fails the test as well.
    for (const auto& note : stores.posts) {
        if (note.name != kit::AppMainViewController::kAppShowController) continue;
        EXPECT_EQ(std::any_cast<kit::AppMainViewController::Tab>(note.object),
                  kit::AppMainViewController::Tab::Locations);
    }
}

// The action returns before it tracks the click, so a missing article leaves no event, no opened
// page and no dismissal.
TEST_F(Troubleshoot, TertiaryWithoutArticleDoesNothing) {
    screen->perform(Action::activeTertiary);
    EXPECT_TRUE(tracker->events.empty());
    EXPECT_TRUE(workspace->openedUrls.empty());
    EXPECT_EQ(count(TroubleshootScreen::kDismissTroubleshoot), 0u);
}

TEST_F(Troubleshoot, ChecksOncePerAttempt) {
    // No attempt ever stored an identifier: nothing to check.
    screen->viewWillAppear();
    EXPECT_TRUE(loginRequests.empty());

    // These properties belong to attempt 1. The different ones set further down, before the
    // repeated appearance, must not reach the click event, which still reports 1.
    screen->utcProperties = nlohmann::json{{"attempt", 1}};
    appPreferences->setOnGoingConnectionId("1");
    screen->viewWillAppear();
    EXPECT_TRUE(screen->loading.get());
    // While the check runs the buttons do nothing.
    EXPECT_FALSE(screen->primaryAction());
    answerLogin(loginWith({Status::Expired}));
    EXPECT_FALSE(screen->loading.get());
    // The same attempt again, with other properties: no check, same state and properties.
    screen->utcProperties = nlohmann::json{{"attempt", 2}};
    screen->viewWillAppear();
    EXPECT_EQ(loginRequests.size(), 1u);
    EXPECT_EQ(eventsOf(Event::appCompleteTroubleshoot).size(), 1u);
    EXPECT_EQ(screen->primaryAction(), Action::renewNow);
    screen->perform(Action::renewNow);
    EXPECT_EQ(eventsOf(Event::appClickCtaTroubleshoot).back().second["attempt"], 1);

    // A new attempt: one new check, the previous texts stay while it runs.
    appPreferences->setOnGoingConnectionId("2");
    screen->viewWillAppear();
    EXPECT_EQ(loginRequests.size(), 2u);
    EXPECT_EQ(screen->userStatusTitle.get(), "troubleshoot.account.expired.title");
    // The id is recorded when the check starts, not when it ends: the reply to attempt 2 has not
    // been given yet.
    EXPECT_EQ(screen->troublesootShownForConnectionID(), std::optional<std::string>("2"));
    answerLogin(loginWith({Status::Disabled}));
    EXPECT_EQ(screen->state(), State::disabled);
    EXPECT_EQ(eventsOf(Event::appCompleteTroubleshoot).size(), 2u);
}

// The username key carries no value here even though the fixture has a VPN account name, which the
// login check sends as "alice". An email sign-in adds the uuid and token pair after the bare key.
TEST_F(Troubleshoot, RenewalLinkLeavesUsernameBare) {
    const std::string base = context.webLinks->urlString(core::WebLink::Renew);
    ASSERT_NE(base.find("/applinks/renew"), std::string::npos);

    (void)stores.defaults->set("UserPreferences.loginMethod", std::string("username"));
    const std::string byName = screen->renewalLink();
    EXPECT_EQ(byName.rfind(base + "?version=", 0), 0u) << byName;
    EXPECT_TRUE(byName.ends_with("&sUsername")) << byName;

    (void)stores.defaults->set("UserPreferences.loginMethod", std::string("email"));
    const std::string byEmail = screen->renewalLink();
    // The token is the MD5 of the uuid followed by a fixed suffix. With no uuid stored, the value
    // stays empty and the suffix is hashed alone.
    EXPECT_TRUE(byEmail.ends_with("&sUsername&uuid=&token=" + core::md5Hex("qoxsal"))) << byEmail;

    (void)stores.defaults->set("UserPreferences.uuid", std::string("u-42"));
    // The same screen picks up the new uuid, so the link is built from the stored values on each
    // call.
    EXPECT_TRUE(screen->renewalLink().ends_with("&sUsername&uuid=u-42&token=" +
                                                core::md5Hex("u-42qoxsal")));
}

TEST(TroubleshootArticle, OnlyOneWholeWebLink) {
    struct Case {
        const char* text;
        bool article;
    };
    // The whole text has to be one link with the scheme http or https. A link with words before or
    // after it is refused rather than extracted, and so are other schemes and a host without a
    // scheme.
    const std::vector<Case> cases = {
        {"https://support.example/a?b=1", true},
        {"http://support.example/a", true},
        {"see https://support.example/a", false},
        {"https://support.example/a more", false},
        {"mailto:help@example.com", false},
        {"file:///etc/passwd", false},
        {"qoxvpn://open", false},
        {"support.example/a", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TroubleshootScreen::articleLink(c.text).has_value(), c.article) << c.text;
    }
}

TEST_F(Troubleshoot, ErrorWithoutLinkKeepsEarlierArticle) {
    auto error = std::make_shared<core::AppError>();
    error->url = "https://support.example/first";
    screen->error = error;
    screen->updateSupportArticleURL();
    // Neither an error whose text is no link nor a missing error clears the article. The first
    // link stays until another valid one replaces it, so the article button can outlast the error
    // that brought it.
    auto other = std::make_shared<core::AppError>();
    other->url = "no link here";
    screen->error = other;
    screen->updateSupportArticleURL();
    screen->error = nullptr;
    screen->updateSupportArticleURL();
    EXPECT_EQ(screen->supportArticleURL(),
              std::optional<std::string>("https://support.example/first"));
}

}  // namespace
}  // namespace qox::support::test
