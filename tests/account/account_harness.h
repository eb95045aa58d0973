/*
 * Wires the account objects to one set of fakes and stores, so a test can script the server, run a
 * flow and then read what was sent, stored or tracked. SetUp builds the stores' users of the day
 * and installs a handler that looks up routes_ on each request, so answers may be added or
 * replaced between requests. The factories pass on the same user_, preference_, tokens_ and
 * alerts_, which is how a change made through one object shows up in another. Network results
 * arrive through the manual queue, so tests call drain() before checking them.
 */
#pragma once

// The account flow over the recording HTTP double (answers routed by path), the core's stores
// in a temp folder, recording alerts, credential store and analytics, and a manual main queue.
#include "../api/api_harness.h"
#include "../core/store_test_support.h"
#include "account/fakes.h"
#include "account/login_model.h"
#include "account/user_authentication.h"
#include "core/analytics_client_tracking.h"
#include "core/pkce.h"
#include "core/url_components.h"
#include "provider/provider_secrets.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace qox::account::testing {

using platform::RecordingHttpClient;
using Reply = RecordingHttpClient::Reply;
using nlohmann::json;

inline constexpr const char* kRedirectUri = "b2bqoxvpn://apps.test/callback";
// The two %@ slots stand for the locale values. The redirect address is spelled out again here, so
// a change to kRedirectUri has to be made in both places.
inline constexpr const char* kTemplate =
    "https://auth.test/realms/QoxVPN/protocol/openid-connect/auth?client_id=apps&response_type="
    "code&redirect_uri=b2bqoxvpn://apps.test/callback&kc_locale=%@&ui_locales=%@";

// One RSA key pair for the whole run: generating it per test would dominate the suite.
inline const provider::ProviderSecrets& testSecrets() {
    // Built on the first call and then shared. answerPassword() encrypts with this pair and flow()
    // passes on its private key, so both must read the same object for a password to decrypt.
    static const provider::ProviderSecrets secrets = provider::ProviderSecrets::generate().value();
    return secrets;
}

inline std::string pathOf(const std::string& url) {
    // The search starts after "://", so the slashes of the scheme are not taken for the path. The
    // URL needs a slash after its host: without one start is npos and substr throws.
    const auto start = url.find('/', url.find("://") + 3);
    return url.substr(start, url.find('?', start) - start);
}

// A complete profile reply without "billing_plan" or "active_addons"; tests that need those add
// them to the returned object.
inline json profileJson(const std::string& vpnUsername = "vpn-1") {
    return {{"client_id", 7},
            {"client_name", "A"},
            {"email", "a@qox.test"},
            {"phone_number", ""},
            {"signup_date", "2024"},
            {"billing_cycle", "Annually"},
            {"expiry_date", "2030-01-01"},
            {"status", "active"},
            {"client_type", "paid"},
            {"payment_gateway",
             {{"name", "Card"}, {"recurring_gateway", 1}, {"auto_recurring", 1}, {"sku", "s"}}},
            {"vpn_username", vpnUsername}};
}

// Helpers are public: table rows reach them through a fixture reference.
class AccountHarness : public api::testing::ApiHarness {
  public:
    void SetUp() override {
        ApiHarness::SetUp();
        analytics_ = std::make_shared<platform::RecordingAnalyticsClient>();
        tracker_ = std::make_shared<core::EventTracker>(
            std::make_shared<core::AnalyticsClientTracking>(analytics_), stores_.defaults,
            "PRODUCTION", "GroupA", std::make_shared<platform::FakeClock>());
        user_ = stores_.user();
        // user_ and preference_ come from separate stores_.user() calls but must see the same
        // stored values: a client id set through user_ selects the list that preference_ reads.
        preference_ = std::make_shared<core::PreservedPreferences>(stores_.defaults, stores_.user(),
                                                                   stores_.center);
        http_->setHandler([this](const platform::HttpRequest& request) {
            const std::string path = pathOf(request.url);
            if (auto it = routes_.find(path); it != routes_.end()) {
                return it->second(request);
            }
            // A path without a route gets 404 in both the envelope and the HTTP status, so a
            // forgotten route shows up as a failed request.
            return Reply::ok(envelope(404, "Not found"), 404);
        });
    }

    // Each call makes a new flow, yet all of them share the fixture's stores, tokens, recorders
    // and single OAuth service.
    std::shared_ptr<UserAuthentication> flow() {
        UserAuthentication::Dependencies deps;
        deps.networkingManager = networking_;
        deps.preference = preference_;
        deps.user = user_;
        deps.appPreference = std::make_shared<core::AppPreferences>(
            stores_.defaults, stores_.appKeychain, stores_.center, stores_.bundle);
        deps.eventTracker = tracker_;
        deps.credentials = credentials_;
        deps.auth = oauthService();
        deps.alerts = alerts_;
        deps.tokens = tokens_;
        deps.decryptor = std::make_shared<api::FakeTokenDecryptor>();
        deps.secrets = core::QoxVPNSecrets{testSecrets().aesGcmKeyHex, testSecrets().aesGcmIvHex,
                                           testSecrets().rsaPrivateKeyPem};
        deps.redirectUri = kRedirectUri;
        // This is a plain address inside the fixture, so a flow must not be used once the fixture
        // is gone.
        deps.center = &stores_.center;
        return UserAuthentication::create(std::move(deps));
    }

    std::shared_ptr<OAuthService> oauthService() {
        // Made on first use, because networking_ and tokens_ must exist by then, and kept so that
        // a test and the flow work on the same service.
        if (!oauth_) {
            OAuthService::Dependencies deps;
            deps.tokens = tokens_;
            deps.refresher = networking_->refresher();
            deps.authorizeTemplate = kTemplate;
            // Has to match the host in kTemplate.
            deps.signInHost = "auth.test";
            deps.redirectUri = kRedirectUri;
            oauth_ = std::make_shared<OAuthService>(std::move(deps));
        }
        return oauth_;
    }

    std::shared_ptr<LoginModel> loginModel() {
        auto model = LoginModel::create({preference_, user_, flow(), alerts_});
        model->setDelegate(delegate_);
        return model;
    }

    // Answers for the account API's paths.
    void route(const std::string& path, std::function<Reply(const platform::HttpRequest&)> answer) {
        // Assignment replaces an earlier answer for the path. The key is compared with pathOf(),
        // so it starts with a slash and carries no query.
        routes_[path] = std::move(answer);
    }
    void route(const std::string& path, Reply reply) {
        routes_[path] = [reply](const platform::HttpRequest&) { return reply; };
    }
    void answerPassword(const std::string& password) {
        // The reply holds the password RSA-encrypted and in Base64, the form that the flow's
        // private key can open.
        route("/QoxVPN/vpn/account/password",
              Reply::ok(
                  json{{"body", {{"password", testSecrets().rsaEncryptBase64(password).value()}}}}
                      .dump()));
    }
    void refusePassword(long code) {
        // The code travels in the envelope only; the HTTP status stays 403 whatever is passed.
        route("/QoxVPN/vpn/account/password", Reply::ok(envelope(code, "refused"), 403));
    }
    void answerProfile(const json& profile = profileJson()) {
        route("/QoxVPN/user/profile", Reply::ok(json{{"body", profile}}.dump()));
    }

    std::vector<platform::HttpRequest> sentTo(const std::string& path) const {
        std::vector<platform::HttpRequest> out;
        for (const auto& request : http_->requests()) {
            // Queries are ignored, so requests that differ only there are returned together, in
            // the order they were recorded.
            if (pathOf(request.url) == path) {
                out.push_back(request);
            }
        }
        return out;
    }
    std::vector<std::string> trackedEvents() const {
        std::vector<std::string> names;
        for (const auto& call : analytics_->tracked()) {
            names.push_back(call["event"]);
        }
        return names;
    }
    void drain() { queue_->drain(); }

    // Stores one account list for the login (client id as stored).
    void storeAccounts(const std::vector<VPNAccount>& accounts) {
        // The list is filed under the client id current at this moment, so a test that sets an id
        // must do so first.
        preference_->setVpnAccounts(accounts);
    }
    static VPNAccount account(const std::string& name, const std::string& status = "active") {
        VPNAccount out;
        out.username = name;
        out.status = status;
        out.billingCycle = "Annually";
        out.paymentGateway = "Card";
        out.expiryDate = "2030-01-01";
        return out;
    }

    core::store_test::StoreFixture stores_;
    std::shared_ptr<platform::RecordingAnalyticsClient> analytics_;
    std::shared_ptr<core::EventTracker> tracker_;
    std::shared_ptr<core::User> user_;
    std::shared_ptr<core::PreservedPreferences> preference_;
    std::shared_ptr<RecordingAccountAlerts> alerts_ = std::make_shared<RecordingAccountAlerts>();
    std::shared_ptr<RecordingCredentialStore> credentials_ =
        std::make_shared<RecordingCredentialStore>();
    std::shared_ptr<RecordingLoginModelDelegate> delegate_ =
        std::make_shared<RecordingLoginModelDelegate>();
    std::shared_ptr<OAuthService> oauth_;
    std::map<std::string, std::function<Reply(const platform::HttpRequest&)>> routes_;
};

}  // namespace qox::account::testing
