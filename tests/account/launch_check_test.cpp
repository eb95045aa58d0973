// The launch-time check of a login left signed in: which requests run and what it reports.
#include "account_harness.h"

namespace qox::account {
namespace {

using namespace testing;
using Kind = AppLaunchCase::Kind;

class LaunchCheckTest : public AccountHarness {
  protected:
    // Returns an empty optional if the check never reported, which the test treats as a failure of
    // its own instead of mistaking it for one of the kinds.
    std::optional<AppLaunchCase> check() {
        std::optional<AppLaunchCase> outcome;
        flow()->checkSignedInUser([&](AppLaunchCase c) { outcome = c; });
        drain();
        return outcome;
    }
};

TEST_F(LaunchCheckTest, TheCheckReportsOneOutcomeForEveryStoredState) {
    struct Case {
        const char* label;
        std::optional<std::string> username;
        bool password;
        std::optional<bool> notMigratedToEmail;  // none: never stored
        std::vector<VPNAccount> accounts;
        std::function<void(LaunchCheckTest&)> arrange;
        std::optional<bool> consent;  // true: "logout"
        Kind kind;
        // Paths of the requests in the order they are sent, repeats included, so a needless extra
        // request fails the case just as a missing one does.
        std::vector<std::string> requested;
    };
    auto none = [](LaunchCheckTest&) {};
    // Stored data decides how much is asked. With password, flag and account in place nothing is
    // sent. A flag that was never stored costs one password request, and a missing password for a
    // known name costs two. The profile is requested only when both the user name and the accounts
    // are missing.
    const std::vector<Case> cases = {
        {"all stored", "vpn-a", true, false, {account("vpn-a")}, none, {}, Kind::Authenticated, {}},
        {"flag never stored",
         "vpn-a",
         true,
         std::nullopt,
         {account("vpn-a")},
         [](LaunchCheckTest& t) { t.answerPassword("pw"); },
         {},
         Kind::Authenticated,
         {"/QoxVPN/vpn/account/password"}},
        {"no password, unknown name",
         "vpn-x",
         false,
         false,
         {account("vpn-a")},
         [](LaunchCheckTest& t) { t.refusePassword(500); },
         {},
         Kind::InvalidUserDetails,
         {"/QoxVPN/vpn/account/password"}},
        {"no password, known name",
         "vpn-a",
         false,
         false,
         {account("vpn-a")},
         [](LaunchCheckTest& t) { t.answerPassword("pw"); },
         {},
         Kind::Authenticated,
         {"/QoxVPN/vpn/account/password", "/QoxVPN/vpn/account/password"}},
        {"no name, accounts stored",
         std::nullopt,
         true,
         false,
         {account("vpn-a")},
         none,
         {},
         Kind::Authenticated,
         {}},
        {"no name, no accounts, profile fails",
         std::nullopt,
         true,
         false,
         {},
         [](LaunchCheckTest& t) {
             // The profile is the only source of an account here, so its failure ends the check
             // before any password request.
             t.route("/QoxVPN/user/profile", Reply::ok(envelope(503, "down"), 503));
         },
         {},
         Kind::UserInfoError,
         {"/QoxVPN/user/profile"}},
        {"no name, no accounts, profile selects its account",
         std::nullopt,
         false,
         false,
         {},
         [](LaunchCheckTest& t) {
             // The profile supplies the account and the password request for it follows, so a
             // start with no stored name or password can still end as Authenticated.
             t.answerProfile(profileJson("vpn-p"));
             t.answerPassword("pw-p");
         },
         {},
         Kind::Authenticated,
         {"/QoxVPN/user/profile", "/QoxVPN/vpn/account/password"}},
        {"profile's account refused",
         std::nullopt,
         false,
         false,
         {},
         [](LaunchCheckTest& t) {
             // The same path as the case before it, but the selection fails. The kind is
             // VpnPasswordError, whereas a refused password for a stored name that matches no
             // account gives InvalidUserDetails.
             t.answerProfile(profileJson("vpn-p"));
             t.refusePassword(500);
         },
         {},
         Kind::VpnPasswordError,
         {"/QoxVPN/user/profile", "/QoxVPN/vpn/account/password"}},
        {"1046, logout",
         "vpn-a",
         true,
         true,
         {account("vpn-a")},
         [](LaunchCheckTest& t) { t.refusePassword(1046); },
         true,
         Kind::NotLoggedIn,
         {"/QoxVPN/vpn/account/password"}},
        {"1046, proceed, migrate refused",
         "vpn-a",
         true,
         true,
         {account("vpn-a")},
         [](LaunchCheckTest& t) {
             // Code 1046 brings up the consent question, the answer false means proceed, and the
             // migration is then refused with 1500. Three steps lead to one final kind, and no
             // second password request follows.
             t.refusePassword(1046);
             t.route("/QoxVPN/user/migrateemail/v3", Reply::ok(envelope(1500, "no")));
         },
         false,
         Kind::MigrateToEmailError,
         {"/QoxVPN/vpn/account/password", "/QoxVPN/user/migrateemail/v3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        routes_.clear();
        http_->requests();  // requests are counted from here
        // The fake keeps the requests of earlier cases, so this case's own ones start at this
        // index.
        const std::size_t before = http_->requests().size();
        user_->setUuid(std::string("uuid-1"));
        user_->setVpnUsername(c.username);
        // The keychain item has to be removed explicitly, because an earlier case may have left
        // "stored" or a fetched password behind.
        if (c.password) {
            ASSERT_TRUE(user_->setVpnPassword("stored").ok());
        } else {
            (void)stores_.userKeychain->remove(user_->keychainItemKey("vpnPassword"));
        }
        if (c.notMigratedToEmail) {
            user_->setIsUserNotMigratedToEmail(*c.notMigratedToEmail);
        } else {
            // Removing the key is not the same as storing false: the stored false lets the check
            // pass without a request, the missing flag makes it ask the server.
            stores_.defaults->removeObject("UserPreferences.isUserNotMigratedToEmail");
        }
        // Set before the accounts are stored because the account list's key starts with the client
        // id, as in "0.vpnAccounts", and a profile from an earlier case may have changed the id.
        user_->setClientId(0);
        storeAccounts(c.accounts);
        alerts_->consentAnswer = c.consent;
        c.arrange(*this);

        auto outcome = check();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, c.kind);
        std::vector<std::string> requested;
        const auto all = http_->requests();
        for (std::size_t i = before; i < all.size(); ++i) {
            requested.push_back(pathOf(all[i].url));
        }
        EXPECT_EQ(requested, c.requested);
    }
}

TEST_F(LaunchCheckTest, AFailedTokenMigrationIsTriedAgainNextLaunch) {
    route("/QoxVPN/user/importtoken", Reply::ok(envelope(403, "The API token is not valid")));
    // One flow serves both steps. The callback captures it by reference, so it has to stay alive
    // until drain() has run the callback.
    auto auth = flow();
    std::optional<AppLaunchCase> outcome;
    auth->migrateToken([&](Result<MigrateTokenResponseModel> result) {
        auth->handleTokenMigrationResult(std::move(result), [&](AppLaunchCase c) { outcome = c; });
    });
    drain();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::MigrateToFAError);
    // The flag still says not migrated, which is what makes another attempt possible at the next
    // launch. Clearing it on failure would leave the user without tokens and without a retry.
    EXPECT_TRUE(user_->isUserNotMigratedToFA());
    EXPECT_EQ(tokens_->accessToken(), "");
}

}  // namespace
}  // namespace qox::account
