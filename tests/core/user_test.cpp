/*
 * Checks the signed-in account's record: what an empty store reads as, how raw texts become
 * statuses, what signing in stamps and what signing out leaves. Plain values live in the defaults
 * under readable keys and secrets in a keychain, and the tests inspect both beside the getters.
 * The sign-out tests first fill every kind of value, then sort the outcome into removed,
 * overwritten and kept. Posts are recorded by the fixture, so the tests can count them as well.
 */
#include "core/user.h"

#include "core/user_defaults_records.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

namespace qox::core {
namespace {

using json = nlohmann::json;
using store_test::StoreFixture;

class UserTest : public ::testing::Test {
  protected:
    StoreFixture fixture_;
    // The same store the User objects work on, so a direct write here is seen by the next getter
    // call.
    platform::UserDefaults& defaults_ = *fixture_.defaults;
};

TEST_F(UserTest, EmptyStoreDefaults) {
    auto user = fixture_.user();
    EXPECT_FALSE(user->loggedIn());
    EXPECT_EQ(user->status(), User::Status::Unknown);
    EXPECT_EQ(user->clientType(), User::ClientType::Empty);
    EXPECT_TRUE(user->rememberMe());
    // This read and the next one are not free of effects: each stores the true it returns, which
    // the checks at the end look for.
    EXPECT_TRUE(user->isUserNotMigratedToFA());
    EXPECT_TRUE(user->isUserNotMigratedToEmail());
    EXPECT_EQ(user->clientId(), 0);
    // The two names differ when absent: the VPN name reads as empty text, the login name as no
    // value.
    EXPECT_EQ(user->vpnUsername(), "");
    EXPECT_EQ(user->loginUsername(), std::nullopt);
    EXPECT_EQ(user->unreadNotificationCount(), 0);
    // Default-true reads leave true stored.
    EXPECT_EQ(defaults_.objectForKey("UserPreferences.isUserNotMigratedToEmail"), json(true));
    EXPECT_EQ(defaults_.objectForKey("UserPreferences.isUserNotMigratedToFA"), json(true));
}

TEST_F(UserTest, StatusAndClientTypeParseExactRawTextsOnly) {
    // Matching is exact, so a capital letter, a leading space or empty text gives Unknown.
    // "inactive" and "in-active" are two different statuses, not spellings of one.
    const std::vector<std::pair<std::string, User::Status>> statuses = {
        {"inactive", User::Status::Inactive}, {"in-active", User::Status::In_active},
        {"active", User::Status::Active},     {"expired", User::Status::Expired},
        {"disabled", User::Status::Disabled}, {"unknown", User::Status::Unknown},
        {"unpaid", User::Status::Unpaid},     {"paid", User::Status::Paid},
        {"Active", User::Status::Unknown},    {"", User::Status::Unknown},
        {" active", User::Status::Unknown},
    };
    // One object serves all cases, which works only because the status is read from the store on
    // each call.
    auto user = fixture_.user();
    for (const auto& [text, expected] : statuses) {
        ASSERT_TRUE(defaults_.set("UserPreferences.status", text).ok());
        EXPECT_EQ(user->status(), expected) << text;
    }
    const std::vector<std::pair<std::string, User::ClientType>> types = {
        {"free", User::ClientType::Free},     {"paid", User::ClientType::Paid},
        {"unpaid", User::ClientType::Unpaid}, {"trial", User::ClientType::Trial},
        {"", User::ClientType::Empty},        {"Free", User::ClientType::Empty},
    };
    for (const auto& [text, expected] : types) {
        ASSERT_TRUE(defaults_.set("UserPreferences.clientType", text).ok());
        EXPECT_EQ(user->clientType(), expected) << text;
    }
    EXPECT_EQ(json("in-active").get<User::Status>(), User::Status::In_active);
    // The JSON conversion is stricter than the getter: text the getter turns into Unknown makes
    // the conversion throw.
    EXPECT_THROW((void)json("Active").get<User::Status>(), json::exception);
    user->setStatus(User::Status::In_active);
    EXPECT_EQ(defaults_.stringForKey("UserPreferences.status"), "in-active");
}

TEST_F(UserTest, LoggedInSetterStampsOnlyWhenSigningIn) {
    auto user = fixture_.user();
    ASSERT_TRUE(defaults_.set("user.verifiedEmail", "x@example.com").ok());
    // Setting false stamps no time and leaves the verified address alone, yet it still posts, as
    // the count of two at the end shows.
    user->setLoggedIn(false);
    EXPECT_FALSE(defaults_.hasKey("UserPreferences.loggedInTime"));
    EXPECT_TRUE(defaults_.hasKey("user.verifiedEmail"));

    user->setLoggedIn(true);
    EXPECT_TRUE(user->loggedIn());
    // A missing stamp counts as 0 here and fails the check.
    EXPECT_GT(user->loggedInTime().value_or(0), 1.7e9);
    // Signing in drops the address verified earlier; setting false above did not.
    EXPECT_FALSE(defaults_.hasKey("user.verifiedEmail"));

    ASSERT_EQ(fixture_.posts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fixture_.posts[i].name, User::kLoggedInChanged);
        // The posts arrive in call order, so index 0 carries false and index 1 true.
        EXPECT_EQ(std::any_cast<bool>(fixture_.posts[i].object), i == 1);
    }
}

TEST_F(UserTest, BuildingAUserScrubsPasswordsKeptInClear) {
    ASSERT_TRUE(defaults_.set("UserPreferences.vpnPassword", "secret").ok());
    ASSERT_TRUE(defaults_.set("UserPreferences.loginPassword", "secret").ok());
    // Construction alone removes the two keys, so they have to be planted before this line.
    auto user = fixture_.user();
    EXPECT_FALSE(defaults_.hasKey("UserPreferences.vpnPassword"));
    EXPECT_FALSE(defaults_.hasKey("UserPreferences.loginPassword"));
}

// Runs its test once with the flag on and once with it off, on the fixture inherited from
// UserTest.
class SignOutTest : public UserTest, public ::testing::WithParamInterface<bool> {
  protected:
    // A signed-in account with every kind of value the sign-out touches.
    void signIn(User& user) {
        user.setLoggedIn(true);
        user.setVpnUsername("vpnuser");
        user.setLoginUsername("login@example.com");
        // Decides the key of the account list planted further down, "42.vpnAccounts".
        user.setClientId(42);
        user.setUuid("uuid-1");
        user.setEmail("login@example.com");
        user.setUsername("name");
        user.setBillingCycle("monthly");
        user.setBillingPlan("plan");
        user.setPaymentGateway("card");
        user.setSignUpDate("2024-01-01");
        user.setExpiryDate("2025-01-01");
        user.setExpiryReason("none");
        user.setStatus(User::Status::Active);
        user.setClientType(User::ClientType::Paid);
        user.setLoginMethod("email");
        user.setUnreadNotificationCount(5);
        user.setIsUserNotMigratedToFA(false);
        user.setIsUserNotMigratedToEmail(false);
        user.setSupportTicketNo("T-1");
        ASSERT_TRUE(user.setVpnPassword("vpn-secret").ok());
        // Written straight into the keychain under the full entry name, which starts with the
        // bundle identifier from the fixture's Info.plist.
        ASSERT_TRUE(fixture_.userKeychain->set("com.test.app.loginPassword", "login-secret").ok());
        ASSERT_TRUE(fixture_.userKeychain->set("com.test.app.firestoreToken", "token").ok());
        ASSERT_TRUE(defaults_.set("42.vpnAccounts", json::array()).ok());
        ASSERT_TRUE(defaults_.set("UserPreferences.apiToken", "t").ok());
        ASSERT_TRUE(defaults_.set("UserPreferences.activeAddons", json::array()).ok());
        // Belongs to the account's own settings and not to the login, so sign-out is expected to
        // leave it.
        ASSERT_TRUE(defaults_.set("vpnuser.enablePing", true).ok());
        setEncoded(defaults_, std::optional(json{{"ip", "1.2.3.4"}}),
                   "UserPreferences.dedicatedIPDetail");
    }
};

TEST_P(SignOutTest, ClearsTheAccountAndHonoursRememberMe) {
    const bool rememberMe = GetParam();
    auto user = fixture_.user();
    signIn(*user);
    user->setRememberMe(rememberMe);
    // Taken before signing out, to show later that the time of the last login is left as it was.
    const double signedInAt = *user->loggedInTime();
    // Removes the post made by signing in, so the count at the end covers sign-out alone.
    fixture_.posts.clear();

    user->signOut();

    // The login name and its password are kept or dropped together, as the flag says.
    EXPECT_EQ(user->loginUsername().has_value(), rememberMe);
    EXPECT_EQ(user->loginPassword().has_value(), rememberMe);
    // The choice applies to one sign-out: even when it was off, true is stored again afterwards.
    EXPECT_TRUE(user->rememberMe());
    EXPECT_EQ(defaults_.objectForKey("UserPreferences.rememberMe"), json(true));

    // The VPN password and the token go in both runs, whatever the flag says.
    EXPECT_FALSE(user->vpnPassword());
    EXPECT_FALSE(user->firestoreToken());
    EXPECT_FALSE(user->loggedIn());
    EXPECT_EQ(user->loggedInTime(), signedInAt);
    // The account list key contains the client id, which sign-out also sets to 0. It has to use 42
    // before that, or it would remove "0.vpnAccounts" and leave this list behind.
    for (const char* removed :
         {"UserPreferences.vpnUsername", "42.vpnAccounts", "UserPreferences.apiToken",
          "UserPreferences.uuid", "UserPreferences.email", "UserPreferences.billingPlan",
          "UserPreferences.signUpDate", "UserPreferences.expiryDate",
          "UserPreferences.activeAddons", "UserPreferences.loginMethod"}) {
        EXPECT_FALSE(defaults_.hasKey(removed)) << removed;
    }
    // These keys must exist with exactly these values; a removed key would fail. Some, such as
    // autoRecurring and gracePeriod, were not set while signing in, so sign-out writes them
    // itself.
    const std::vector<std::pair<std::string, json>> written = {
        {"UserPreferences.clientId", 0},
        {"UserPreferences.billingCycle", ""},
        {"UserPreferences.paymentGateway", ""},
        {"UserPreferences.recurringGateway", false},
        {"UserPreferences.autoRecurring", 2},
        {"UserPreferences.expiryReason", ""},
        {"UserPreferences.gracePeriodExpiry", ""},
        {"UserPreferences.graceDaysRemaining", 0},
        {"UserPreferences.gracePeriod", false},
        {"UserPreferences.status", "unknown"},
        {"UserPreferences.clientType", ""},
        {"UserPreferences.loggedIn", false},
        {"UserPreferences.readNotificationsFromFirestoreCache", true},
        {"UserPreferences.unreadNotificationCount", 0},
        {"UserPreferences.isUserNotMigratedToFA", true},
        {"UserPreferences.isUserNotMigratedToEmail", true},
    };
    for (const auto& [key, value] : written) {
        EXPECT_EQ(defaults_.objectForKey(key), value) << key;
    }
    // Storing no record leaves its encoding, the text null, so the key remains while the getter
    // finds nothing.
    EXPECT_EQ(defaults_.dataForKey("UserPreferences.dedicatedIPDetail"),
              platform::UserDefaults::Bytes({'n', 'u', 'l', 'l'}));
    EXPECT_FALSE(user->dedicatedIPDetail<store_test::TestServer>());
    // Kept: the account's own settings, the user name and the support ticket.
    EXPECT_EQ(defaults_.objectForKey("vpnuser.enablePing"), json(true));
    EXPECT_EQ(user->username(), "name");
    EXPECT_EQ(user->supportTicketNo(), "T-1");

    // All those writes together give a single post, the change to signed out.
    ASSERT_EQ(fixture_.posts.size(), 1u);
    EXPECT_EQ(fixture_.posts[0].name, User::kLoggedInChanged);
    EXPECT_FALSE(std::any_cast<bool>(fixture_.posts[0].object));
}

INSTANTIATE_TEST_SUITE_P(RememberMe, SignOutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(UserTest, SignOutWithoutCustomerIdOrSecretsCompletes) {
    // With no client id stored the id reads 0, so this is the list that sign-out has to remove.
    ASSERT_TRUE(defaults_.set("0.vpnAccounts", json::array()).ok());
    auto user = fixture_.user();
    user->signOut();
    EXPECT_FALSE(defaults_.hasKey("0.vpnAccounts"));
    // Written by sign-out itself, so finding 2 shows that the missing keychain entries did not
    // stop it before its writes.
    EXPECT_EQ(defaults_.integerForKey("UserPreferences.autoRecurring"), 2);
}

}  // namespace
}  // namespace qox::core
