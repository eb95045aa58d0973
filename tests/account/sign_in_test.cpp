// The interactive sign-in after the browser: code exchange, token set, profile, the login's
// account, its selection and the completion; and what a failure leaves behind.
#include "../platform/log_capture.h"
#include "account_harness.h"

namespace qox::account {
namespace {

using namespace testing;

class SignInTest : public AccountHarness {
  protected:
    // The grant is kept for the whole test rather than made per call, because the state created in
    // redirect() must still be waiting when signIn() hands the URL over. The base set-up runs
    // first so the harness is ready.
    void SetUp() override {
        AccountHarness::SetUp();
        CodeGrant::Dependencies deps;
        deps.workspace = workspace_;
        deps.authorizeTemplate = kTemplate;
        deps.redirectUri = kRedirectUri;
        grant_ = std::make_unique<CodeGrant>(std::move(deps));
    }

    // The redirect the browser would hand back for the waiting attempt.
    std::string redirect(const std::string& code = "code-1") {
        // Opens a new attempt, which replaces one still waiting. A URL from an earlier call is
        // therefore refused as soon as this has been called again.
        auto opened = grant_->authorize();
        EXPECT_TRUE(opened.ok());
        const auto items = core::UrlComponents::parse(opened.value()).value().queryItems();
        std::string state;
        for (const auto& item : items) {
            if (item.name == "state") {
                // The state exists only in the opened page's URL, so it is read back from there.
                // Were it missing, it would stay empty and the redirect would be refused later.
                state = *item.value;
            }
        }
        return std::string(kRedirectUri) + "?state=" + state + "&code=" + code;
    }

    // Covers the way from redirect to stored profile and account. It stops at the reported case:
    // selecting the account and completing the login are left to the login model.
    std::optional<AuthenticationCase> signIn(const std::string& url) {
        std::optional<AuthenticationCase> outcome;
        flow()->handleOAuthRedirect(url, *grant_, [&](AuthenticationCase c) { outcome = c; });
        drain();
        return outcome;
    }

    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::unique_ptr<CodeGrant> grant_;
};

TEST_F(SignInTest, ARedirectSignsInStoresTheOneAccountAndSelectsIt) {
    route("/auth/token", Reply::ok(tokenReply("at-9", "rt-9")));
    json profile = profileJson("vpn-7");
    // A profile without a client id and with an upper-case client type, to show that the first
    // becomes 0 and the second is still recognised as Paid.
    profile.erase("client_id");
    profile["client_type"] = "PAID";
    profile["uuid"] = "acct-7";
    answerProfile(profile);
    answerPassword("secret-7");
    auto model = loginModel();
    // Starts capturing before the attempt is opened, so the search for secrets at the end covers
    // the whole sign-in.
    platform::testing::LogCapture log;

    const std::string url = redirect("code-7");
    auto outcome = signIn(url);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->kind, AuthenticationCase::Kind::SingleSubscription);

    const auto exchange = sentTo("/auth/token");
    ASSERT_EQ(exchange.size(), 1u);
    const json body = json::parse(exchange[0].body);
    EXPECT_EQ(body["authorization_code"], "code-7");
    EXPECT_EQ(body["redirect_uri"], kRedirectUri);
    EXPECT_EQ(body["realm"], "QoxVPN");
    EXPECT_EQ(body["client_id"], "apps");
    // The verifier itself goes into the exchange, while the page was given only its challenge. A
    // length of 43 characters is the shortest that PKCE allows.
    EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 43u);
    EXPECT_EQ(tokens_->accessToken(), "at-9");
    // The profile's fields, with a missing client id as 0 and the client type lower-cased.
    EXPECT_EQ(user_->clientId(), 0);
    EXPECT_EQ(user_->clientType(), core::User::ClientType::Paid);
    EXPECT_EQ(user_->loginUsername(), "vpn-7");
    EXPECT_EQ(user_->loginMethod(), "email");
    EXPECT_EQ(user_->uuid(), "acct-7");  // the member links' identifier
    EXPECT_EQ(stores_.defaults->dataForKey("UserPreferences.dedicatedIPDetail").has_value(), true);
    // The key is built from the client id, so the missing id in the profile puts the list under 0.
    ASSERT_EQ(preference_->accountListKey(), "0.vpnAccounts");
    const auto accounts = preference_->vpnAccounts<VPNAccount>();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].username, "vpn-7");

    // Second half of the sign-in: the single account is selected, its password fetched and the
    // login completed. The request is still queued when the call returns, so requestInProcess is
    // true until drain() has run.
    model->handleAuthentication(*outcome);
    EXPECT_TRUE(delegate_->requestInProcess);
    drain();
    EXPECT_FALSE(delegate_->requestInProcess);
    EXPECT_TRUE(delegate_->enableAuthentication);
    EXPECT_EQ(user_->vpnPassword(), "secret-7");
    EXPECT_EQ(credentials_->credential,
              std::make_pair(std::string("vpn-7"), std::string("secret-7")));
    EXPECT_TRUE(user_->loggedIn());
    EXPECT_FALSE(user_->isUserNotMigratedToFA());
    const auto posted = stores_.postedNames();
    // Only the presence of these four is checked here; their order at completion has a test of its
    // own below.
    for (const char* name : {"VPNAccountDidChangeNotification", "PreferencesRefreshed",
                             "ShowDashboard", "FetchNotifications"}) {
        EXPECT_NE(std::find(posted.begin(), posted.end(), name), posted.end()) << name;
    }
    EXPECT_TRUE(alerts_->shown.empty());
    const auto events = trackedEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "app_route_web_login"), events.end());

    // Code, state, verifier, tokens and password stay out of the log.
    const std::string state = url.substr(url.find("state=") + 6, 43);
    for (const std::string& secret :
         {std::string("code-7"), state, body["code_verifier"].get<std::string>(),
          std::string("at-9"), std::string("rt-9"), std::string("secret-7")}) {
        // Each secret is looked for as part of every captured line, so one embedded in a logged
        // URL or body is found as well.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

TEST_F(SignInTest, AFailedSignInKeepsNothing) {
    struct Case {
        const char* label;
        std::function<void(SignInTest&)> arrange;
        // Whether anything was sent at all, and below it whether the sign-in got as far as the
        // profile. Together they show at which stage the case broke off.
        bool exchangeSent;
        bool profileRequested;
        std::string text;  // expected error text, when fixed
    };
    // The cases move along the sign-in: the exchange is refused, its reply has no code, the code
    // doesn't open, the opened text isn't JSON, then the profile fails or has the wrong shape. The
    // last one never gets a reply. All must end as UserInfoError with nothing kept.
    const std::vector<Case> cases = {
        {"refused code",
         [](SignInTest& t) {
             t.route("/auth/token",
                     Reply::ok(envelope(401, "The sign-in code is invalid or has expired"), 401));
         },
         true, false, ""},
        {"no code in the reply",
         [](SignInTest& t) {
             t.route("/auth/token", Reply::ok(envelope(200, "OK", json::object())));
         },
         true, false, "decryptJSON is nil"},
        {"sealed set does not open",
         [](SignInTest& t) {
             // A code that can't be opened gives the same text as a missing code. The next case
             // does open but holds broken JSON, so its text is left unchecked.
             t.route("/auth/token", Reply::ok(envelope(200, "OK", json{{"code", "garbage"}})));
         },
         true, false, "decryptJSON is nil"},
        {"set is not JSON",
         [](SignInTest& t) {
             t.route("/auth/token", Reply::ok(envelope(200, "OK", json{{"code", "plain:{"}})));
         },
         true, false, ""},
        {"profile down",
         [](SignInTest& t) {
             // The token set was received and opened properly, so this case and the next show that
             // tokens already in hand are given up when the profile can't be had.
             t.route("/auth/token", Reply::ok(tokenReply("at-1", "rt-1")));
             t.route("/QoxVPN/user/profile", Reply::ok(envelope(503, "Unavailable"), 503));
         },
         true, true, ""},
        {"profile malformed",
         [](SignInTest& t) {
             t.route("/auth/token", Reply::ok(tokenReply("at-1", "rt-1")));
             t.route("/QoxVPN/user/profile", Reply::ok(R"({"body": {"email": 5}})"));
         },
         true, true, ""},
        {"provider unreachable",
         [](SignInTest& t) {
             // Uses a handler instead of a fixed reply, to fail the transport itself. The request
             // still counts as sent, hence exchangeSent is true.
             t.route("/auth/token",
                     [](const platform::HttpRequest&) { return Reply::failure(-1004); });
         },
         true, false, ""},
    };
    for (const auto& c : cases) {
        routes_.clear();
        c.arrange(*this);
        // Requests from earlier cases stay on record, so both flags are checked by whether the
        // counts grow during this case.
        const std::size_t before = http_->requests().size();
        const std::size_t profiles = sentTo("/QoxVPN/user/profile").size();
        auto outcome = signIn(redirect());
        ASSERT_TRUE(outcome) << c.label;
        EXPECT_EQ(outcome->kind, AuthenticationCase::Kind::UserInfoError) << c.label;
        ASSERT_TRUE(outcome->error) << c.label;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome->error->localizedDescription, c.text) << c.label;
        }
        // Even where the wording isn't fixed by the table, the user must be given some text to
        // read.
        EXPECT_FALSE(outcome->error->localizedDescription.empty()) << c.label;
        EXPECT_EQ(http_->requests().size() > before, c.exchangeSent) << c.label;
        EXPECT_EQ(sentTo("/QoxVPN/user/profile").size() > profiles, c.profileRequested) << c.label;
        // An access or refresh token left here would make a failed sign-in look half finished, so
        // both must be empty, along with the account list and the login flag.
        EXPECT_EQ(tokens_->accessToken(), "") << c.label;
        EXPECT_EQ(tokens_->refreshToken(), "") << c.label;
        EXPECT_TRUE(preference_->vpnAccounts<VPNAccount>().empty()) << c.label;
        EXPECT_FALSE(user_->loggedIn()) << c.label;
    }
}

TEST_F(SignInTest, ARefusedRedirectSendsNoExchange) {
    (void)redirect();
    // An attempt with a real state is waiting, so the refusal comes from the comparison of states
    // and not from the lack of an attempt.
    auto outcome = signIn(std::string(kRedirectUri) + "?state=forged&code=c");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, AuthenticationCase::Kind::UserInfoError);
    EXPECT_EQ(outcome->error->code, CodeGrant::kStateMismatch);
    // The code of a forged redirect must never reach the token endpoint, so the refusal has to
    // come before any request.
    EXPECT_TRUE(http_->requests().empty());
}

TEST_F(SignInTest, CompletionPostsFirstThenShowsTheAccountAlert) {
    struct Case {
        const char* label;
        std::optional<core::User::Status> status;
        bool hasAccount;
        std::vector<std::string> alerts;
    };
    // The missing account outweighs the status: the last case is Expired like the second, yet
    // shows NoSubscription and not UserExpired.
    const std::vector<Case> cases = {
        {"active", core::User::Status::Active, true, {}},
        {"expired", core::User::Status::Expired, true, {"UserExpired"}},
        {"disabled", core::User::Status::Disabled, true, {"UserDisabled"}},
        {"no account whatever the status", core::User::Status::Expired, false, {"NoSubscription"}},
    };
    // The core set-up reruns on the fetch request and drops the SDK's credential for a
    // signed-out user: by then the login is stored.
    std::optional<bool> loggedInAtFetch;
    // The observer reads the flag at the moment of the post. Looking at it after completeLogin()
    // would also pass if the login were stored too late. The returned handle must stay in scope
    // for as long as the observer is needed.
    auto fetch = stores_.center.addScopedObserver(
        "FetchNotifications",
        [&](const platform::Notification&) { loggedInAtFetch = user_->loggedIn(); });
    for (const auto& c : cases) {
        // The flag has to start as false in every round, since the test expects completion to post
        // the change to logged in.
        user_->setLoggedIn(false);
        // Without this reset, the true seen in an earlier case would satisfy the check even if no
        // fetch request was posted in this one.
        loggedInAtFetch.reset();
        alerts_->shown.clear();
        // Clears what the set-up itself has posted, such as the change of the login flag above, so
        // that index 0 is completion's first notification.
        stores_.posts.clear();
        user_->setVpnUsername(c.hasAccount ? std::optional<std::string>("vpn-1") : std::nullopt);
        storeAccounts(c.hasAccount ? std::vector<VPNAccount>{account("vpn-1")}
                                   : std::vector<VPNAccount>{});
        user_->setStatus(*c.status);
        // Nothing is drained afterwards: notifications, stored login and alert must all be in
        // place when the call returns.
        flow()->completeLogin();
        EXPECT_EQ(alerts_->shown, c.alerts) << c.label;
        const auto posted = stores_.postedNames();
        // Stops the case before the fixed indexes below are read. More than three notifications
        // are allowed, but these three must come first and in this order.
        ASSERT_GE(posted.size(), 3u) << c.label;
        EXPECT_EQ(posted[0], "ShowDashboard") << c.label;
        // The dashboard notification carries a bool. A payload of another type would make the cast
        // throw and fail the test.
        EXPECT_EQ(std::any_cast<bool>(stores_.posts[0].object), true) << c.label;
        EXPECT_EQ(posted[1], "UserPreferences.LoggedInChanged") << c.label;
        EXPECT_EQ(posted[2], "FetchNotifications") << c.label;
        EXPECT_EQ(loggedInAtFetch, std::optional<bool>(true)) << c.label;
        EXPECT_TRUE(user_->loggedIn()) << c.label;
    }
}

}  // namespace
}  // namespace qox::account
