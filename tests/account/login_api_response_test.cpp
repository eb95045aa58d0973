/*
 * Checks how the login reply is decoded from JSON. One well-formed reply is built by two helpers;
 * the first test reads it field by field and writes it back, and the second spoils one member at a
 * time in a fresh copy and expects the whole record to be refused.
 */
#include "account/login_model.h"

#include <gtest/gtest.h>

namespace qox::account {
namespace {

using Reply = LoginModel::LoginAPIResponseModel;

nlohmann::json username() {
    return {{"username", "vpn-1"},         {"status", "active"},
            {"billing_cycle", "monthly"},  {"payment_gateway", "card"},
            {"expiry_date", "2027-01-31"}, {"expiry_reason", ""},
            {"billing_id", "h-77"}};
}

nlohmann::json reply() {
    // The braces around username() make a list with one account, which is the shape the decoder
    // wants; the bare object is used below as a bad case.
    return {{"client_id", 4211}, {"uuid", "u-1"},   {"is_migrated", true},
            {"method", "email"}, {"token", "fb-1"}, {"vpn_usernames", {username()}}};
}

TEST(LoginAPIResponseModelTest, DecodesEveryMemberWithTheBillingIdAsHostingId) {
    const auto decoded = Reply::decode(reply());
    ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription;
    const Reply& record = decoded.value();
    EXPECT_EQ(record.clientId, 4211);
    EXPECT_EQ(record.uuid, "u-1");
    EXPECT_TRUE(record.migrated);
    EXPECT_EQ(record.method, LoginModel::Method::Email);
    EXPECT_EQ(record.firebaseToken, "fb-1");
    ASSERT_EQ(record.usernames.size(), 1u);
    EXPECT_EQ(record.usernames[0].username, "vpn-1");
    EXPECT_EQ(record.usernames[0].status, core::User::Status::Active);
    // The account's hosting id comes from "billing_id", the one place here where the field and the
    // JSON member differ in meaning as well as in spelling.
    EXPECT_EQ(record.usernames[0].hostingId, "h-77");
    EXPECT_EQ(record.usernames[0].expiryDate, "2027-01-31");
    // Written back under the same names, it reads the same.
    EXPECT_EQ(Reply::decode(record.encode()).value().encode(), record.encode());
}

TEST(LoginAPIResponseModelTest, AnyBadMemberFailsTheWholeRecord) {
    // Wrong type, unknown value and missing member are each tried, at the top level and inside an
    // account. A fault in one nested account is enough to lose the whole reply; the list is never
    // returned shortened.
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> cases{
        {"unknown method", [](auto& j) { j["method"] = "phone"; }},
        {"method not text", [](auto& j) { j["method"] = 1; }},
        {"no token", [](auto& j) { j.erase("token"); }},
        {"client id as text", [](auto& j) { j["client_id"] = "4211"; }},
        {"unknown account status", [](auto& j) { j["vpn_usernames"][0]["status"] = "frozen"; }},
        {"no billing id", [](auto& j) { j["vpn_usernames"][0].erase("billing_id"); }},
        {"accounts not a list", [](auto& j) { j["vpn_usernames"] = username(); }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        // Built anew for each case, so that only one member is wrong and the failure can be put
        // down to it.
        auto json = reply();
        spoil(json);
        const auto decoded = Reply::decode(json);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().code, api::kDecodingErrorCode);
    }
    EXPECT_EQ(rawValue(LoginMethod::Username), "username");
    // Raw values are matched with their case: the reply above uses "email", and "Email" gives no
    // method at all.
    EXPECT_EQ(loginMethodFromRaw("Email"), std::nullopt);
}

}  // namespace
}  // namespace qox::account
