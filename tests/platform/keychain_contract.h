/*
 * Checks the rules a secret store must keep whatever holds its items: exact round trips,
 * replacement, removal, separation by prefix and refusal of an empty key. The suite is typed and
 * abstract, so nothing runs until a test source instantiates it with its backends. Each test gets
 * its stores from make(), and the items may outlive one instance, so a test removes what it sets
 * and leaves the backend as it found it.
 */
#pragma once

// Behaviour every Keychain implementation shares. Instantiate with a type that provides
// `static std::unique_ptr<Keychain> make(const std::string& prefix)` and
// `static std::string unavailableReason()` (empty when the backend can be used).

#include "platform/keychain.h"

#include <gtest/gtest.h>

namespace qox::platform {

template <typename Backend>
class KeychainContract : public ::testing::Test {
  protected:
    // A skip raised in SetUp() also keeps the test body from running, so make() is not reached on
    // a backend that gave a reason.
    void SetUp() override {
        if (std::string reason = Backend::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

TYPED_TEST_SUITE_P(KeychainContract);

TYPED_TEST_P(KeychainContract, StoresReadsAndRemovesStringsAndBytes) {
    auto keychain = TypeParam::make("UserPreferences");
    ASSERT_EQ(keychain->getString("com.qox.vpn.loginPassword").value(), std::nullopt);

    ASSERT_TRUE(keychain->set("com.qox.vpn.loginPassword", "pässwörd"));
    EXPECT_EQ(keychain->getString("com.qox.vpn.loginPassword").value(), "pässwörd");
    ASSERT_TRUE(keychain->set("com.qox.vpn.loginPassword", "second"));  // replaces
    EXPECT_EQ(keychain->getString("com.qox.vpn.loginPassword").value(), "second");

    // Zeros at both ends and bytes that are not valid UTF-8 would expose a backend that cuts at a
    // zero or treats data as text.
    const Keychain::Bytes bytes{0, 1, 0xfe, 0xff, 0};
    ASSERT_TRUE(keychain->set("token", bytes));
    EXPECT_EQ(keychain->getData("token").value(), bytes);
    // An empty value is a stored item: it reads back as an empty string, not as nullopt.
    ASSERT_TRUE(keychain->set("empty", ""));
    EXPECT_EQ(keychain->getString("empty").value(), "");

    ASSERT_TRUE(keychain->remove("token"));
    EXPECT_EQ(keychain->getData("token").value(), std::nullopt);
    EXPECT_TRUE(keychain->remove("token"));  // absent: still success
    EXPECT_EQ(keychain->getString("com.qox.vpn.loginPassword").value(), "second");
    ASSERT_TRUE(keychain->remove("com.qox.vpn.loginPassword"));
    ASSERT_TRUE(keychain->remove("empty"));
}

TYPED_TEST_P(KeychainContract, PrefixesKeepItemsApartAndInstancesShareThem) {
    auto user = TypeParam::make("UserPreferences");
    auto app = TypeParam::make("AppPreferences");
    ASSERT_TRUE(user->set("shared-key", "user secret"));
    ASSERT_TRUE(app->set("shared-key", "app secret"));
    EXPECT_EQ(user->getString("shared-key").value(), "user secret");
    EXPECT_EQ(app->getString("shared-key").value(), "app secret");
    // A third instance with the first one's prefix must find the item, so items belong to the
    // backend's store and not to the object.
    EXPECT_EQ(TypeParam::make("UserPreferences")->getString("shared-key").value(), "user secret");

    ASSERT_TRUE(user->remove("shared-key"));
    EXPECT_EQ(app->getString("shared-key").value(), "app secret");
    ASSERT_TRUE(app->remove("shared-key"));
}

TYPED_TEST_P(KeychainContract, EmptyKeyIsAnError) {
    auto keychain = TypeParam::make("UserPreferences");
    auto read = keychain->getString("");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().domain, kKeychainErrorDomain);
    EXPECT_EQ(read.error().code, static_cast<long>(KeychainError::invalidKey));
    EXPECT_FALSE(keychain->set("", "x"));
    EXPECT_FALSE(keychain->remove(""));
}

// Each test of the suite has to be listed here; googletest reports an error for one that is left
// out.
REGISTER_TYPED_TEST_SUITE_P(KeychainContract, StoresReadsAndRemovesStringsAndBytes,
                            PrefixesKeepItemsApartAndInstancesShareThem, EmptyKeyIsAnError);

}  // namespace qox::platform
