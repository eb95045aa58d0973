// Selecting a VPN account, the password check, the migrations and the login model's outcomes.
#include "account_harness.h"

namespace qox::account {
namespace {

using namespace testing;

class AccountSelectionTest : public AccountHarness {
  protected:
    // Runs one selection to its end. The callback writes into a local optional while drain() works
    // off the queued steps, so the result can be read straight after. If the callback never ran,
    // the test fails here and gets a default SelectionResult instead of reading an empty optional.
    SelectionResult select(const VPNAccount& chosen) {
        std::optional<SelectionResult> result;
        flow()->selectAccount(chosen, [&](SelectionResult r) { result = r; });
        drain();
        EXPECT_TRUE(result);
        return result.value_or(SelectionResult{});
    }
    // Counts exact matches among the notifications recorded so far. The record grows across
    // selections, so a test that expects 0 has to clear stores_.posts after its own set-up.
    std::size_t posts(const std::string& name) const {
        const auto names = stores_.postedNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }
};

TEST_F(AccountSelectionTest, ASelectedAccountBecomesCurrentWithItsPasswordAndCredential) {
    answerPassword("pw-b");
    VPNAccount chosen = account("vpn-b", "Expired");  // not a raw value: status left alone
    chosen.expiryReason = "card declined";
    // Starts from Active so an untouched status can be told from an overwritten one. "Expired"
    // with a capital matches no raw value and leaves Active in place, while the lower-case
    // "expired" further down does change it.
    user_->setStatus(core::User::Status::Active);
    auto result = select(chosen);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.password, "pw-b");
    // One selection must ask for the password exactly once, naming the chosen account and the
    // device type in the query rather than in a body.
    const auto sent = sentTo("/QoxVPN/vpn/account/password");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(api::queryValue(sent[0].url, "username"), "vpn-b");
    EXPECT_EQ(api::queryValue(sent[0].url, "device_type"), "mac");
    EXPECT_EQ(user_->vpnUsername(), "vpn-b");
    EXPECT_EQ(user_->vpnPassword(), "pw-b");
    EXPECT_EQ(user_->expiryReason(), "card declined");
    EXPECT_EQ(user_->status(), core::User::Status::Active);
    EXPECT_FALSE(user_->isUserNotMigratedToEmail());
    // Name and password are compared as one pair, because a credential holding the new name with
    // an older password would be as wrong as none.
    EXPECT_EQ(credentials_->credential, std::make_pair(std::string("vpn-b"), std::string("pw-b")));
    EXPECT_EQ(posts("VPNAccountDidChangeNotification"), 1u);
    EXPECT_EQ(posts("PreferencesRefreshed"), 1u);

    // The password route from the start of the test still answers here, so this selection also
    // gets through to applying the account's status.
    select(account("vpn-c", "expired"));
    EXPECT_EQ(user_->status(), core::User::Status::Expired);
}

TEST_F(AccountSelectionTest, AFailedSelectionLeavesNoMixedCredential) {
    answerPassword("pw-a");
    ASSERT_TRUE(select(account("vpn-a")).ok());
    // Each case breaks the selection at a different step: the first at the server's refusal, the
    // second after a successful reply whose password can't be opened.
    struct Case {
        const char* label;
        std::function<void(AccountSelectionTest&)> arrange;
        LoginError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"server refuses", [](AccountSelectionTest& t) { t.refusePassword(500); },
         LoginError::Kind::UnableToFetchPassword},
        {"password does not decrypt",
         [](AccountSelectionTest& t) {
             // The reply has the expected shape and counts as a success, so the failure can only
             // come from opening the password. That is why the expected kind is
             // UnableToDecryptPassword and not UnableToFetchPassword.
             t.route("/QoxVPN/vpn/account/password",
                     Reply::ok(json{{"body", {{"password", "bm61HXVoBMeeNU=="}}}}.dump()));
         },
         LoginError::Kind::UnableToDecryptPassword},
    };
    for (const auto& c : cases) {
        // Every round first completes a selection of vpn-a, so there is an old password and
        // credential to lose. Without it the checks for empty values below would pass on a state
        // that was empty anyway.
        answerPassword("pw-a");
        ASSERT_TRUE(select(account("vpn-a")).ok());
        // Has to follow the good selection above, which posts VPNAccountDidChangeNotification
        // itself and would spoil the count of 0 expected after the failure.
        stores_.posts.clear();
        c.arrange(*this);
        auto result = select(account("vpn-b"));
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.failure->kind, c.kind) << c.label;
        // The new name stays for the re-selection; the old password and credential are gone.
        EXPECT_EQ(user_->vpnUsername(), "vpn-b") << c.label;
        EXPECT_FALSE(user_->vpnPassword()) << c.label;
        EXPECT_FALSE(credentials_->credential) << c.label;
        // Listeners hear of an account change only when the selection went through, even though
        // the stored user name has already moved to vpn-b.
        EXPECT_EQ(posts("VPNAccountDidChangeNotification"), 0u) << c.label;
    }
}

// The account switched from is gone from the store's last good copy too: a file cut afterwards,
// wherever the cut falls, is rebuilt with the new account's name and fields only.
TEST_F(AccountSelectionTest, TheAccountBeforeASwitchNeverComesBackFromTheLastGoodCopy) {
    user_->setLoggedIn(true);
    VPNAccount first = account("vpn-a");
    // Gives vpn-a a second recognisable value besides its name, so a leftover field is caught even
    // where the name itself was replaced.
    first.expiryReason = "card declined";
    // Back and forth: the second switch to an account seen before writes the least.
    for (const auto& chosen : {first, account("vpn-b"), first, account("vpn-b")}) {
        // Each account gets its own password, such as "pw-vpn-a", and the route is set again
        // before each switch because the reply belongs to one account.
        answerPassword("pw-" + chosen.username);
        ASSERT_TRUE(select(chosen).ok());
    }
    // The last selection was vpn-b, so either of these two values turning up after a cut can only
    // have come from an older copy of the file.
    core::store_test::expectForgottenAfterAnyCut(
        stores_.folder + "/defaults.json", {{"UserPreferences.vpnUsername", "vpn-a"},
                                            {"UserPreferences.expiryReason", "card declined"}});
}

TEST_F(AccountSelectionTest, ThePasswordCheckTellsANotMigratedLoginApart) {
    struct Case {
        std::function<void(AccountSelectionTest&)> arrange;
        PasswordCheckOutcome::Kind kind;
        // Left empty where the outcome says nothing about migration; the loop then skips the check
        // of the flag.
        std::optional<bool> flag;  // isUserNotMigratedToEmail afterwards
    };
    // The order matters twice. The flag goes from false after the first case to true after the
    // second, so both values are really written, and the 1422 case comes last because the tracking
    // checks below read the newest event.
    const std::vector<Case> cases = {
        {[](AccountSelectionTest& t) { t.answerPassword("pw"); },
         PasswordCheckOutcome::Kind::passwordReceived, false},
        {[](AccountSelectionTest& t) { t.refusePassword(1046); },
         PasswordCheckOutcome::Kind::notMigratedToEmail, true},
        {[](AccountSelectionTest& t) { t.refusePassword(1422); },
         PasswordCheckOutcome::Kind::failed, std::nullopt},
    };
    for (const auto& c : cases) {
        c.arrange(*this);
        std::optional<PasswordCheckOutcome> outcome;
        flow()->requestVPNPassword("vpn-a", [&](PasswordCheckOutcome o) { outcome = o; });
        drain();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, c.kind);
        if (c.flag) {
            EXPECT_EQ(user_->isUserNotMigratedToEmail(), *c.flag);
        }
        // The check only reports its outcome. Even in the passwordReceived case nothing is stored
        // as the user's password; that happens when an account is selected.
        EXPECT_FALSE(user_->vpnPassword());
    }
    const auto tracked = analytics_->tracked();
    ASSERT_FALSE(tracked.empty());
    // Reads the last event, which belongs to the 1422 case, and expects the server's own code to
    // be passed on in the properties.
    EXPECT_EQ(tracked.back()["event"], "app_fail_fetch_account_info");
    EXPECT_EQ(tracked.back()["properties"]["login_via"], "login");
    EXPECT_EQ(tracked.back()["properties"]["code"], 1422);
}

TEST_F(AccountSelectionTest, TokenMigrationHandsTheTokensToTheRequestLayer) {
    // The token sent for migration is the one kept in the app keychain under this key, as the
    // check of body["token"] below shows.
    stores_.appKeychain->set("PRODUCTION_API_dialer-api/authorization", "legacy-1");
    user_->setUuid(std::string("uuid-1"));
    user_->setVpnUsername(std::string("vpn-a"));
    route("/QoxVPN/user/importtoken",
          Reply::ok(envelope(200, "OK", json{{"token", "at-m"}, {"refreshToken", "rt-m"}})));
    std::optional<Result<MigrateTokenResponseModel>> result;
    flow()->migrateToken([&](Result<MigrateTokenResponseModel> r) { result = r; });
    drain();
    ASSERT_TRUE(result && result->ok());
    const json body = json::parse(sentTo("/QoxVPN/user/importtoken").at(0).body);
    EXPECT_EQ(body["token"], "legacy-1");
    EXPECT_EQ(body["uuid"], "uuid-1");
    EXPECT_EQ(body["username"], "vpn-a");
    // Both tokens must have reached the request layer by the time the callback's work is drained,
    // not just be present in the returned model.
    EXPECT_EQ(tokens_->accessToken(), "at-m");
    EXPECT_EQ(tokens_->refreshToken(), "rt-m");

    // This reply has a token but no refreshToken, so the whole reply is refused. The access token
    // must then stay "at-m": taking over "at-x" alone would pair a new access token with the old
    // refresh token.
    route("/QoxVPN/user/importtoken", Reply::ok(envelope(200, "OK", json{{"token", "at-x"}})));
    flow()->migrateToken([&](Result<MigrateTokenResponseModel> r) { result = r; });
    drain();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(tokens_->accessToken(), "at-m");
}

TEST_F(AccountSelectionTest, MigrateToEmailReselectsTheCurrentAccount) {
    struct Case {
        const char* label;
        Reply reply;
        // The user name stored before the migration, by which the account to select again is
        // looked up. With none stored, even an accepted migration ends as noMatchingAccount.
        std::optional<std::string> username;
        EmailMigrationOutcome::Kind kind;
    };
    // Code 1422 from this endpoint means the login was migrated before and is treated like a
    // success, while 1500 is a plain failure. Both arrive in a reply that succeeded as a request,
    // so the code in the envelope makes the difference.
    const std::vector<Case> cases = {
        {"migrated", Reply::ok(envelope(200, "OK", json{{"migrated", "true"}})), "vpn-b",
         EmailMigrationOutcome::Kind::migrated},
        {"already migrated", Reply::ok(envelope(1422, "already")), "vpn-b",
         EmailMigrationOutcome::Kind::migrated},
        {"no user name", Reply::ok(envelope(200, "OK", json::object())), std::nullopt,
         EmailMigrationOutcome::Kind::noMatchingAccount},
        {"refused", Reply::ok(envelope(1500, "no")), "vpn-b", EmailMigrationOutcome::Kind::failed},
    };
    // Two stored accounts share the name vpn-b and differ in billing cycle, so the cycle found on
    // the user afterwards shows which of them was picked. The expected "Annually" is the first
    // one's; "Monthly" would mean the later entry won.
    VPNAccount first = account("vpn-b");
    VPNAccount second = account("vpn-b");
    second.billingCycle = "Monthly";
    for (const auto& c : cases) {
        storeAccounts({account("vpn-a"), first, second});
        user_->setVpnUsername(c.username);
        // A migrated outcome also needs the selection after it to succeed, so the password has to
        // be on offer before the migration starts.
        answerPassword("pw-b");
        route("/QoxVPN/user/migrateemail/v3", c.reply);
        std::optional<EmailMigrationOutcome> outcome;
        flow()->migrateToEmail([&](EmailMigrationOutcome o) { outcome = o; });
        drain();
        ASSERT_TRUE(outcome) << c.label;
        EXPECT_EQ(outcome->kind, c.kind) << c.label;
        if (c.kind == EmailMigrationOutcome::Kind::migrated) {
            EXPECT_EQ(user_->billingCycle(), "Annually") << c.label;  // the first match
        }
    }
}

TEST_F(AccountSelectionTest, TheLoginModelFinishesOrRefusesBySelectionOutcome) {
    struct Case {
        const char* label;
        std::function<void(AccountSelectionTest&)> arrange;
        core::User::ClientType clientType;
        std::optional<bool> consent;  // the consent alert's answer: true "logout"
        bool loggedIn;
        std::vector<std::string> alerts;
        bool migrateSent;
    };
    // Builds an arrange step for a given refusal code. The code is captured by value because the
    // returned function runs in the loop, long after this call has ended.
    auto refuse = [](long code) {
        return [code](AccountSelectionTest& t) { t.refusePassword(code); };
    };
    // A refused password doesn't always stop the login. With code 500 an Unpaid client is logged
    // in without an alert, while an Empty client type gets SubscriptionRequired and stays out.
    // With 1046 the consent answer decides whether a migration is sent, and both answers end in
    // MigrateConsentFailed here.
    const std::vector<Case> cases = {
        {"password",
         [](AccountSelectionTest& t) { t.answerPassword("pw"); },
         core::User::ClientType::Empty,
         std::nullopt,
         true,
         {},
         false},
        {"refused, no client type",
         refuse(500),
         core::User::ClientType::Empty,
         std::nullopt,
         false,
         {"SubscriptionRequired"},
         false},
        {"refused, unpaid",
         refuse(500),
         core::User::ClientType::Unpaid,
         std::nullopt,
         true,
         {},
         false},
        {"1046, proceed",
         refuse(1046),
         core::User::ClientType::Paid,
         false,
         false,
         {"MigrateConsentFailed"},
         true},
        {"1046, logout",
         refuse(1046),
         core::User::ClientType::Paid,
         true,
         false,
         {"MigrateConsentFailed"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Replies, login flag and alerts outlive a round because the fixture is shared by the
        // whole loop. They are reset so that a case can't pass on what the one before it left.
        routes_.clear();
        stores_.defaults->removeObject("UserPreferences.loggedIn");
        alerts_->shown.clear();
        alerts_->consentAnswer = c.consent;
        storeAccounts({account("vpn-a")});
        user_->setClientType(c.clientType);
        c.arrange(*this);
        // Migrate-to-email succeeds but the re-selection still meets the refusal.
        route("/QoxVPN/user/migrateemail/v3", Reply::ok(envelope(200, "OK", json::object())));
        // Sent requests pile up over the cases, so the check compares counts. The "proceed" case
        // raises the count, and the "logout" case after it must leave that higher number
        // unchanged.
        const std::size_t migrations = sentTo("/QoxVPN/user/migrateemail/v3").size();
        auto model = loginModel();
        model->handleAuthentication({AuthenticationCase::Kind::SingleSubscription, {}});
        drain();
        EXPECT_EQ(user_->loggedIn(), c.loggedIn);
        EXPECT_EQ(alerts_->shown, c.alerts);
        EXPECT_EQ(sentTo("/QoxVPN/user/migrateemail/v3").size() > migrations, c.migrateSent);
        // Whatever the outcome, the screen must be usable again: no request shown as running and
        // the sign-in control enabled, so that the user can retry.
        EXPECT_FALSE(delegate_->requestInProcess);
        EXPECT_TRUE(delegate_->enableAuthentication);
    }
}

TEST_F(AccountSelectionTest, AccountSheetOutcomesWithoutAccountsOrDelegate) {
    auto model = loginModel();
    // No account is stored at this point, so there is nothing to select and no password request
    // may go out.
    model->handleAuthentication({AuthenticationCase::Kind::SingleSubscription, {}});
    EXPECT_TRUE(http_->requests().empty());
    model->handleAuthentication({AuthenticationCase::Kind::MultipleSubscription, {}});
    EXPECT_EQ(delegate_->accountSelections, 1);
    // Takes the delegate away from the model while the fixture keeps the object, so its counter
    // can still be read. The next call must neither crash nor raise the count above 1.
    model->setDelegate({});
    model->handleAuthentication({AuthenticationCase::Kind::MultipleSubscription, {}});
    EXPECT_EQ(delegate_->accountSelections, 1);
}

}  // namespace
}  // namespace qox::account
