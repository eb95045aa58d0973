/*
 * Checks how JSON from the API becomes records and back, and how a list of fallback domains is
 * walked. Nothing here touches the network: each test feeds literal JSON to a decode function and
 * looks at the result, the error state or the encoded form. The profile tests start from one
 * minimal valid document and change one member at a time, so a failure points at that member's
 * rule. The rotation test is the exception in keeping state, as each nextURL call depends on the
 * ones before it.
 */
#include "api/auth_records.h"
#include "api/domain_fronting.h"
#include "api/profile_records.h"

#include <gtest/gtest.h>

namespace qox::api {
namespace {

using nlohmann::json;

// Holds just what decoding requires. Add a member here only if the record cannot do without it, or
// the test of required members loses its point. An empty phone number counts as present.
json minimalProfile() {
    return {{"client_name", "Ann"},
            {"email", "a@b.c"},
            {"phone_number", ""},
            {"signup_date", "2024-01-01"},
            {"billing_cycle", "Annually"},
            {"expiry_date", "2030-01-01"},
            {"status", "active"},
            {"vpn_username", "vpn1"},
            {"client_type", "paid"},
            {"payment_gateway",
             {{"name", "Card"}, {"recurring_gateway", 1}, {"auto_recurring", 0}, {"sku", "s"}}}};
}

TEST(ProfileRecord, RequiredMembersOnlyAndTypeRules) {
    auto profile = ProfileResponseModel::decode(minimalProfile());
    ASSERT_TRUE(profile.ok()) << profile.error().localizedDescription;
    // Optional members that are left out decode to an empty optional, not to an error or a default
    // value.
    EXPECT_FALSE(profile.value().activeAddons);
    EXPECT_FALSE(profile.value().dedicatedIPDetail);
    EXPECT_FALSE(profile.value().paymentGateway.subscriptionId);

    // Each patch sets one member on a fresh minimal profile. The types are strict: is_trial takes
    // 1 but not "1", password_manager takes true but not 1, and port_number must be text. An
    // optional object may be absent, but once it is there its own required members count, as for
    // the dedicated IP without iso.
    const struct {
        const char* label;
        json patch;
        bool ok;
    } cases[] = {
        {"trial as integer", {{"is_trial", 1}}, true},
        {"trial as text", {{"is_trial", "1"}}, false},
        {"account identifier", {{"uuid", "5f2c"}}, true},
        {"account identifier as number", {{"uuid", 5}}, false},
        {"null add-ons", {{"active_addons", nullptr}}, true},
        {"empty add-ons", {{"active_addons", json::array()}}, true},
        {"add-on without title", {{"addons", {{{"expiry", "x"}, {"status", "y"}}}}}, false},
        {"password manager Boolean", {{"password_manager", true}}, true},
        {"password manager number", {{"password_manager", 1}}, false},
        {"dedicated IP with no hosts",
         {{"dedicated_ip_detail", {{"ip", "1.2.3.4"}, {"iso", "DE"}, {"hosts", json::array()}}}},
         true},
        {"dedicated IP without iso",
         {{"dedicated_ip_detail", {{"ip", "1.2.3.4"}, {"hosts", json::array()}}}},
         false},
        {"host port as number",
         {{"dedicated_ip_detail",
           {{"ip", "i"},
            {"iso", "DE"},
            {"hosts",
             {{{"dns", "d"}, {"protocol", "p"}, {"server_type", "s"}, {"port_number", 1}}}}}}},
         false},
        {"gateway without sku",
         {{"payment_gateway", {{"name", "Card"}, {"recurring_gateway", 1}, {"auto_recurring", 0}}}},
         false},
        {"missing e-mail", {{"email", nullptr}}, false},
    };
    for (const auto& c : cases) {
        json input = minimalProfile();
        for (const auto& [key, value] : c.patch.items()) {
            // A null for email stands for a missing member and is erased; other nulls are stored
            // as they are, because null add-ons are a case of their own and must be accepted.
            if (value.is_null() && key == "email") {
                input.erase(key);
            } else {
                input[key] = value;
            }
        }
        EXPECT_EQ(ProfileResponseModel::decode(input).ok(), c.ok) << c.label;
    }
}

TEST(ProfileRecord, EncodesBackToTheSameValues) {
    json input = minimalProfile();
    input["dedicated_ip_detail"] = {
        {"ip", "1.2.3.4"},
        {"iso", "DE"},
        {"hosts",
         {{{"dns", "d"}, {"protocol", "wg"}, {"server_type", "s"}, {"port_number", "51820"}}}}};
    // The outer braces make an array and the inner ones its single object.
    input["active_addons"] = {{{"title", "t"}, {"expiry", "e"}, {"status", "active"}}};
    auto decoded = ProfileResponseModel::decode(input);
    ASSERT_TRUE(decoded.ok());
    const json encoded = decoded.value().encode();
    // Comparing whole documents also proves that encoding adds nothing: an optional that was never
    // set must stay out, not come back as null.
    EXPECT_EQ(encoded, input);
    EXPECT_FALSE(encoded["payment_gateway"].contains("subscription_id"));
}

TEST(AuthRecords, TokenReplyAndTokenSetShapes) {
    // All members of the token set are optional, so an empty object decodes; one that is present
    // must still have its type, and text for oem-ate fails.
    EXPECT_TRUE(AuthObject::decode(json::object()).ok());
    EXPECT_FALSE(AuthObject::decode(json{{"oem-ate", "soon"}}).ok());
    const json header = {{"response_code", 200}, {"message", "OK"}};
    auto empty = TokenResponse::decode(json{{"header", header}, {"body", json::object()}});
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.value().body.code);
    // The body may be empty but not absent, and response_code must be a number, so "200" as text
    // is refused.
    EXPECT_FALSE(TokenResponse::decode(json{{"header", header}}).ok());
    EXPECT_FALSE(
        TokenResponse::decode(json{{"header", {{"response_code", "200"}, {"message", "OK"}}},
                                   {"body", json::object()}})
            .ok());
}

TEST(DomainFailover, DomainTextsAreCleanedAndTheListRotates) {
    auto cleaned = Domain::decode(
        json{{"authTokenUrl", "https://auth.a/"}, {"servicesUrl", "http://svc.a/x/"}});
    ASSERT_TRUE(cleaned.ok());
    EXPECT_EQ(cleaned.value().authTokenUrl, "auth.a");
    EXPECT_EQ(cleaned.value().servicesUrl, "http:svc.ax");
    EXPECT_FALSE(Domain::decode(json{{"authTokenUrl", "a"}}).ok());

    auto list = BaseURL::decode(json{{"baseUrls",
                                      {{{"authTokenUrl", "auth.a"}, {"servicesUrl", "svc.a"}},
                                       {{"authTokenUrl", "auth.b"}, {"servicesUrl", "svc.b"}}}}});
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list.value().encode().size(), 1u);
    // A null defaults pointer means nothing is remembered between calls, so all progress in the
    // steps below lives in the BaseURL object itself.
    ActiveDomainStore store(nullptr, Domain{"auth.builtin", "api.builtin"});
    // Without defaults the active pair reads as the built-in one every time.
    BaseURL rotation = list.value();
    // Only the host is exchanged; scheme and path stay. Two entries give svc.a, then svc.b, then
    // nullopt for a list that is used up, and the call after that starts again at svc.a. Callers
    // can thus stop on nullopt and still retry later.
    EXPECT_EQ(rotation.nextURL("https://api.builtin/QoxVPN/x", store), "https://svc.a/QoxVPN/x");
    EXPECT_EQ(rotation.nextURL("https://api.builtin/QoxVPN/x", store), "https://svc.b/QoxVPN/x");
    EXPECT_EQ(rotation.nextURL("https://api.builtin/QoxVPN/x", store), std::nullopt);
    EXPECT_EQ(rotation.nextURL("https://api.builtin/QoxVPN/x", store), "https://svc.a/QoxVPN/x");
    // An empty list reports that it is used up at once.
    EXPECT_EQ(BaseURL{}.nextURL("https://api.builtin/", store), std::nullopt);
}

}  // namespace
}  // namespace qox::api
