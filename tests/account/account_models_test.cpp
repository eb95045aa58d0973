// The stored account list, the switch sheet's rule and texts, the profile store, the OAuth
// service, the identity-token service and the dedicated-IP session kill.
#include "account/identity_token_service.h"
#include "account/kill_dedicated_session_model.h"
#include "account/profile_model.h"
#include "account/switch_account_model.h"
#include "account_harness.h"
#include "sdk/connection_manager.h"
#include "sdk/sdk_backend.h"

namespace qox::account {
namespace {

using namespace testing;
using Status = core::User::Status;

class AccountModelsTest : public AccountHarness {};

// Each stored element is decoded by itself, and the client id is part of the storage key: id 7
// reads "7.vpnAccounts".
TEST_F(AccountModelsTest, TheAccountListDropsDamagedElementsAndFollowsTheClientId) {
    user_->setClientId(7);
    VPNAccount marked = account("vpn-a");
    // Set so that the read below can show that the mark does not survive storage.
    marked.isSelected = true;
    // An element without "expiryReason" is dropped on its own.
    const json damaged = {{"vpnusername", "vpn-c"},
                          {"status", "active"},
                          {"billingCycle", ""},
                          {"paymentGateway", ""},
                          {"expiry", ""}};
    // Written straight to the defaults, since a list of VPNAccount values could not hold the
    // element with the missing field.
    core::setEncodedArray(
        *stores_.defaults,
        std::optional(std::vector<json>{json(marked), damaged, json(account("vpn-b"))}),
        "7.vpnAccounts");
    const auto read = preference_->vpnAccounts<VPNAccount>();
    // Three elements go in and two come out, with the order of the remaining ones kept.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].username, "vpn-a");
    EXPECT_FALSE(read[0].isSelected);
    EXPECT_EQ(read[1].username, "vpn-b");
    // Another id means another key, so the list saved for client 7 is not visible here.
    user_->setClientId(8);
    EXPECT_TRUE(preference_->vpnAccounts<VPNAccount>().empty());
}

// The button depends on comparing the chosen account with the stored VPN user name, not on whether
// something is chosen.
TEST_F(AccountModelsTest, TheAccountInUseCannotBeSwitchedTo) {
    storeAccounts({account("vpn-a"), account("vpn-b"), account("vpn-c")});
    user_->setVpnUsername(std::string("vpn-b"));
    SwitchAccountModel model(preference_, user_);
    model.reload();
    // Nothing has been selected since reload(), so there is nothing to switch to yet.
    EXPECT_TRUE(model.switchButtonDisable.get());
    // Index 1 is vpn-b, the account in use: it can be selected, but the button stays disabled.
    model.selectionDidChange(1);
    EXPECT_TRUE(model.switchButtonDisable.get());
    model.selectionDidChange(2);
    EXPECT_FALSE(model.switchButtonDisable.get());
    EXPECT_EQ(model.selectedAccount().username, "vpn-c");
    EXPECT_TRUE(model.listedAccounts()[2].isSelected);
    EXPECT_FALSE(model.listedAccounts()[1].isSelected);
    // Both indexes lie outside the three-element list. They are ignored, so vpn-c stays selected
    // and the button stays enabled.
    model.selectionDidChange(-1);
    model.selectionDidChange(9);
    EXPECT_EQ(model.selectedAccount().username, "vpn-c");
    EXPECT_FALSE(model.switchButtonDisable.get());
    EXPECT_TRUE(model.isAccountInUse(account("vpn-b")));
    // With no stored user name, no account counts as in use, even one that did a moment ago.
    user_->setVpnUsername(std::nullopt);
    EXPECT_FALSE(model.isAccountInUse(account("vpn-b")));
    // Selection marks are the sheet's only: nothing stored changed.
    EXPECT_FALSE(preference_->vpnAccounts<VPNAccount>()[2].isSelected);
}

TEST_F(AccountModelsTest, StatusLinesNameTheStatusWithItsColourAndDot) {
    using C = SwitchAccountModel::StatusColour;
    using I = SwitchAccountModel::StatusImage;
    // Colour and dot depend on the exact lower-case status, while the text is capitalised word by
    // word: "EXPIRED" reads "Account Expired" but gets neither red nor a dot. The letter after a
    // hyphen stays small, as in "Account In-active". Removed and Unchanged are separate results:
    // active and paid take the dot away, the unstyled statuses leave it as it was.
    const std::vector<std::pair<std::string, SwitchAccountModel::StatusLine>> cases = {
        {"active", {"", C::Unchanged, I::Removed}},
        {"paid", {"", C::Unchanged, I::Removed}},
        {"expired", {"Account Expired", C::SystemRed, I::ExpireDot}},
        {"disabled", {"Account Disabled", C::DisabledPurple, I::DisableDot}},
        {"unpaid", {"Account Unpaid", C::Unchanged, I::Unchanged}},
        {"in-active", {"Account In-active", C::Unchanged, I::Unchanged}},
        {"EXPIRED", {"Account Expired", C::Unchanged, I::Unchanged}},
        {"on hold", {"Account On Hold", C::Unchanged, I::Unchanged}},
    };
    for (const auto& [status, line] : cases) {
        EXPECT_EQ(SwitchAccountModel::statusText(status), line) << status;
    }
}

TEST_F(AccountModelsTest, TheProfileStoreWritesTheAccountFields) {
    struct Case {
        std::string status;
        std::string clientType;
        std::optional<std::string> billingPlan;
        Status storedStatus;
        core::User::ClientType storedType;
    };
    // An empty billingPlan means that the reply omits the field, and the stored plan must then be
    // cleared. "FREE" shows that the client type is matched without regard to case, "reseller"
    // that an unlisted type is stored as Empty, and "on hold" that this status is stored as
    // Inactive.
    const std::vector<Case> cases = {
        {"expired", "FREE", "1 Year", Status::Expired, core::User::ClientType::Free},
        {"on hold", "", std::nullopt, Status::Inactive, core::User::ClientType::Empty},
        {"paid", "reseller", std::nullopt, Status::Paid, core::User::ClientType::Empty},
    };
    ProfileModel model(networking_, user_);
    for (const auto& c : cases) {
        // Old values are planted before each load, so a field that the store failed to overwrite
        // or clear would be noticed.
        user_->setTrial(true);
        user_->setBillingPlan(std::string("old plan"));
        json profile = profileJson();
        profile["status"] = c.status;
        profile["client_type"] = c.clientType;
        if (c.billingPlan) {
            profile["billing_plan"] = *c.billingPlan;
        }
        route("/QoxVPN/user/profile", Reply::ok(json{{"body", profile}}.dump()));
        // Stays empty until the callback runs, which tells a callback that never came from one
        // that reported failure.
        std::optional<bool> delivered;
        model.loadProfile([&](Result<ProfileModel::Profile> r) { delivered = r.ok(); });
        drain();
        ASSERT_EQ(delivered, true) << c.status;
        EXPECT_EQ(user_->status(), c.storedStatus) << c.status;
        EXPECT_EQ(user_->clientType(), c.storedType) << c.status;
        EXPECT_EQ(user_->billingPlan(), c.billingPlan) << c.status;
        EXPECT_FALSE(user_->trial()) << c.status;
        EXPECT_EQ(user_->email(), "a@qox.test") << c.status;
        // The profile's vpn_username goes into username(), a different field from vpnUsername().
        EXPECT_EQ(user_->username(), "vpn-1") << c.status;
        EXPECT_EQ(user_->vpnUsername(), "") << c.status;  // never the profile's user name
        EXPECT_EQ(user_->signUpDate(), "2024") << c.status;
    }
    // The reply's add-ons are kept where the dashboard looks for the ones the account holds; a
    // reply that does not list them leaves them.
    json withAddons = profileJson();
    withAddons["active_addons"] = json::array({{{"title", "Port Forwarding"},
                                                {"expiry", "2030-01-01"},
                                                {"status", "active"},
                                                {"slug", "port_forwarding"}}});
    // The order matters: the first pass stores the add-on that the second pass, whose reply has no
    // list, must still find.
    for (const json& profile : {withAddons, profileJson()}) {
        route("/QoxVPN/user/profile", Reply::ok(json{{"body", profile}}.dump()));
        model.loadProfile([](Result<ProfileModel::Profile>) {});
        drain();
        const auto addons = user_->activeAddons<json>();
        ASSERT_TRUE(addons);
        ASSERT_EQ(addons->size(), 1u);
        EXPECT_EQ(addons->front().value("slug", ""), "port_forwarding");
    }

    // A failed load reports its error to the callback and must leave the stored status as it was.
    user_->setStatus(Status::Active);
    route("/QoxVPN/user/profile", Reply::ok(envelope(503, "down"), 503));
    std::optional<bool> delivered;
    model.loadProfile([&](Result<ProfileModel::Profile> r) { delivered = r.ok(); });
    drain();
    EXPECT_EQ(delivered, false);
    EXPECT_EQ(user_->status(), Status::Active);
}

TEST_F(AccountModelsTest, TheOAuthServiceAuthorisesWithTheSharedTokens) {
    auto service = oauthService();
    // Repeated calls hand out the same client, so the tokens set on it further down are the ones
    // that authorise() sees.
    EXPECT_EQ(service->oauth(), service->oauth());
    // Nothing stores "authenticatedViaLogin": the dark page is the client's.
    EXPECT_EQ(service->oauth()->settings()["authorize_uri"], service->darkAuthorizeURL());
    EXPECT_EQ(service->oauth()->settings()["use_pkce"], true);

    std::optional<Result<bool>> result;
    service->authorise([&](Result<bool> r) { result = r; });
    // No drain() is needed: without tokens the callback has already run when authorise() returns,
    // with an error in the OAuth client's domain.
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->error().domain, OAuthClient::kErrorDomain);

    service->oauth()->setAccessToken("at-1");
    service->oauth()->setRefreshToken("rt-1");
    service->authorise([&](Result<bool> r) { result = r; });
    // result still held the failure from the first call, so success here also proves that the
    // callback ran again.
    EXPECT_TRUE(result->ok());
    service->oauth()->forgetTokens();
    // The tokens were forgotten through the client but are checked in the fixture's store, which
    // shows that both use the same storage.
    EXPECT_EQ(tokens_->refreshToken(), "");
}

TEST_F(AccountModelsTest, TheIdentityServiceSignsInWithTheCachedOrAFetchedToken) {
    auto client = std::make_shared<RecordingIdentityServiceClient>();
    IdentityTokenService service(
        networking_, [this] { return stores_.user(); }, client);
    route("/QoxVPN/user/firestoretoken/v3",
          Reply::ok(envelope(200, "OK", json{{"token", "ct-1"}})));

    // The login value arrives as std::any. A bool false signs out at once, without a request.
    service.loginChanged(std::any(false));
    EXPECT_EQ(client->signOuts, 1);
    // The text "true" is not a bool, so it does not count as a login, and an account change while
    // logged out fetches nothing either.
    service.loginChanged(std::any(std::string("true")));
    service.vpnAccountChanged();
    drain();
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_TRUE(client->signIns.empty());
    EXPECT_EQ(stores_.defaults->boolForKey("UserPreferences.readNotificationsFromFirestoreCache"),
              true);

    // No token is cached yet, so this login asks the server for one and signs in with "ct-1".
    service.loginChanged(std::any(true));
    drain();
    EXPECT_EQ(client->signIns, (std::vector<std::string>{"ct-1"}));
    // The key is derived through user_, so the cached token belongs to the current user. From here
    // on it is preferred to a request.
    ASSERT_TRUE(
        stores_.userKeychain->set(user_->keychainItemKey("firestoreToken"), "ct-cached").ok());
    service.loginChanged(std::any(true));
    service.vpnAccountChanged();
    drain();
    EXPECT_EQ(client->signIns, (std::vector<std::string>{"ct-1", "ct-cached", "ct-cached"}));
    // Three sign-ins but one request: the login and the account change after it both used the
    // cached token.
    EXPECT_EQ(sentTo("/QoxVPN/user/firestoretoken/v3").size(), 1u);
}

TEST_F(AccountModelsTest, KillingTheDedicatedSessionSendsTheStoredNameEvenEmpty) {
    // The outer envelope says 200 while the reply nested in its body says 500. The call still
    // counts as a success, so the nested code does not decide the result.
    route("/QoxVPN/kill/session/dedicated/ip",
          Reply::ok(envelope(
              200, "OK",
              json{{"body",
                    {{"header", {{"response_code", 500}, {"message", "x"}}}, {"body", "x"}}}})));
    KillDedicatedSessionModel model(networking_, user_);
    std::optional<Result<bool>> result;
    model.killSession([&](Result<bool> r) { result = r; });
    drain();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok());
    // No VPN user name was stored in this test, and the request goes out all the same with an
    // empty one. at(0) throws if nothing was sent.
    EXPECT_EQ(json::parse(sentTo("/QoxVPN/kill/session/dedicated/ip").at(0).body)["vpn_username"],
              "");
}

TEST_F(AccountModelsTest, TheSdkCredentialIsSetAndCleared) {
    auto manager = sdk::ConnectionManager::create(
        std::make_shared<sdk::FileSdkBackend>(stores_.folder + "/none.json", sdk::FaultPlan{}),
        sdk::SdkTimings::immediate());
    // The store keeps its credential in the connection manager, so the checks ask the manager and
    // not the store.
    SdkCredentialStore store(manager);
    EXPECT_FALSE(manager->hasCredential());
    store.setCredential("vpn-a", "pw-a");
    EXPECT_TRUE(manager->hasCredential());
    store.clearCredential();
    EXPECT_FALSE(manager->hasCredential());
}

TEST_F(AccountModelsTest, LoginErrorsCarryTheRequestCode) {
    // The code of the failed request passes through unchanged: -1009 comes back both from the
    // LoginError and from the Error made of it.
    const auto fetch =
        LoginError::unableToFetchPassword(Error{"QoxVPNError", -1009, "offline", {}});
    EXPECT_EQ(fetch.code(), -1009);
    EXPECT_EQ(code(fetch.toError()), -1009);
    const auto decrypt = LoginError::unableToDecryptPassword("bad key");
    // A decryption failure has no request error behind it, so its Error carries LoginError's own
    // domain and the given text as description.
    EXPECT_EQ(decrypt.toError().domain, LoginError::kDomain);
    EXPECT_EQ(decrypt.toError().localizedDescription, "bad key");
    EXPECT_EQ(decrypt.code(), decrypt.code());
}

}  // namespace
}  // namespace qox::account
