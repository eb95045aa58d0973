/*
 * Checks where the token store keeps each part of a sign-in and what it brings back after a
 * restart. A test writes through one store or plants raw values, then restores either on that
 * store or on a second one over the same defaults and keychain. The second store starts with empty
 * memory, so what it returns must have come from storage.
 */
#include "api_harness.h"

namespace qox::api::testing {
namespace {

class AppManagerTest : public ApiHarness {
  protected:
    // A fresh store over the same storage, as at the next start.
    std::shared_ptr<AppManager> nextStart() {
        return std::make_shared<AppManager>(defaults_, makeKeychain("AppManager"));
    }
    std::optional<std::string> item(const char* key) {
        auto value = makeKeychain("AppManager")->getString(key);
        // A failed read is reported like an absent item, so EXPECT_FALSE(item(...)) does not tell
        // the two apart.
        return value ? value.value() : std::nullopt;
    }
};

TEST_F(AppManagerTest, SavedSetIsKeptInTheKeychainAndRestoredAtTheNextStart) {
    // The numbers are the access token's expiry, 10, and the refresh token's, 20; they differ so
    // that a swap would show.
    AuthObject set{std::string("at"),  std::string("rt"), std::string("Bearer"), 10, 20,
                   std::string("cust")};
    tokens_->saveTokens(set, false);
    EXPECT_EQ(item("oem-at"), "at");
    EXPECT_EQ(item("oem-rt"), "rt");
    EXPECT_FALSE(defaults_->hasKey("oem-at"));
    EXPECT_EQ(defaults_->integerForKey("oem-ate"), 10);
    EXPECT_EQ(defaults_->stringForKey("oem_type"), "Bearer");
    // Kept for the comparison after the restore, which must return the saved time and not the time
    // of restoring.
    const auto created = defaults_->dateForKey("access_token_created_at");
    ASSERT_TRUE(created);

    auto restored = nextStart();
    restored->restoreTokens();
    const auto t = restored->tokens();
    EXPECT_EQ(t.iws_accessToken, "at");
    EXPECT_EQ(t.iws_refreshToken, "rt");
    EXPECT_EQ(t.iws_refreshToken_expiry, 20);
    EXPECT_EQ(t.iws_tokenType, "Bearer");
    EXPECT_EQ(t.iws_createdAt, created);
    EXPECT_EQ(restored->customer_id, "cust");
}

TEST_F(AppManagerTest, SignOutClearsMemoryAndStorage) {
    signIn("at", "rt");
    tokens_->resetTokens();
    EXPECT_EQ(tokens_->accessToken(), "");
    EXPECT_FALSE(item("oem-at"));
    EXPECT_FALSE(item("oem-rt"));
    EXPECT_FALSE(defaults_->hasKey("oem-ate"));
    auto restored = nextStart();
    restored->restoreTokens();
    EXPECT_EQ(restored->accessToken(), "");
}

TEST_F(AppManagerTest, ATokenLeftInTheUserDefaultsMovesToTheKeychain) {
    ASSERT_TRUE(defaults_->set("oem-at", std::string("legacy")).ok());
    tokens_->restoreTokens();
    EXPECT_EQ(tokens_->accessToken(), "legacy");
    EXPECT_EQ(item("oem-at"), "legacy");
    EXPECT_FALSE(defaults_->hasKey("oem-at"));
    // Only the token was planted, so the expiry falls back to 0 and the creation time stays unset.
    EXPECT_EQ(tokens_->tokens().iws_expiry, 0);
    EXPECT_FALSE(tokens_->tokens().iws_createdAt);
}

TEST_F(AppManagerTest, BadOrMissingStoredValuesChangeNothing) {
    // A creation date alone is not a session: no token appears in memory or in the keychain.
    ASSERT_TRUE(defaults_->set("access_token_created_at", std::chrono::system_clock::now()).ok());
    tokens_->restoreTokens();
    EXPECT_EQ(tokens_->accessToken(), "");
    EXPECT_FALSE(item("oem-at"));

    ASSERT_TRUE(makeKeychain("AppManager")->set("oem-at", "kept").ok());
    // The token is readable, but the expiry is text. Unlike an absent expiry, which is accepted as
    // 0, a malformed one stops the restore before memory changes.
    ASSERT_TRUE(defaults_->set("oem-ate", std::string("not a number")).ok());
    tokens_->restoreTokens();
    EXPECT_EQ(tokens_->accessToken(), "");
}

}  // namespace
}  // namespace qox::api::testing
