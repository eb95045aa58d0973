/*
 * Supplies the OAuth client that requests authorise with, along with the settings and addresses it
 * is made from. The service creates the client on first use, building both authorize addresses on
 * the way, and later calls get that same client. The client keeps no tokens of its own: it reads
 * and writes the shared token store and turns to the refresher only when no access token is held.
 */
#include "account/oauth_service.h"

#include "api/auth_records.h"
#include "platform/shared_instance.h"

namespace qox::account {

namespace {

platform::SharedInstance<OAuthService>& sharedInstance() {
    static platform::SharedInstance<OAuthService> instance;
    return instance;
}

// The store saves whole records, so a setter starts from a full copy of the current one; changing
// a single field then leaves the other token, the type and the expiry times as they were.
api::AuthObject recordOf(const api::AppManager::Tokens& tokens) {
    api::AuthObject record;
    record.accessToken = tokens.iws_accessToken;
    record.refreshToken = tokens.iws_refreshToken;
    record.tokenType = tokens.iws_tokenType;
    record.accessTokenExpiry = tokens.iws_expiry;
    record.refreshTokenExpiry = tokens.iws_refreshToken_expiry;
    return record;
}

Error clientError(long code, std::string text) {
    return Error{OAuthClient::kErrorDomain, code, std::move(text), nlohmann::json::object()};
}

}  // namespace

OAuthClient::OAuthClient(nlohmann::json settings, std::shared_ptr<api::AppManager> tokens,
                         std::shared_ptr<api::TokenRefresher> refresher)
    : settings_(std::move(settings)),
      tokens_(std::move(tokens)),
      refresher_(std::move(refresher)) {}

void OAuthClient::setAccessToken(const std::string& token) {
    auto record = recordOf(tokens_->tokens());
    record.accessToken = token;
    tokens_->saveTokens(record, false);
}

void OAuthClient::setRefreshToken(const std::string& token) {
    // Reads the store again rather than reusing an earlier record, so an access token set just
    // before is carried along.
    auto record = recordOf(tokens_->tokens());
    record.refreshToken = token;
    tokens_->saveTokens(record, true);
}

void OAuthClient::forgetTokens() {
    tokens_->resetTokens();
}

void OAuthClient::authorize(std::function<void(std::optional<Error>)> callback) {
    // Holding a token is enough here, and the callback then runs before authorize returns.
    if (!tokens_->accessToken().empty()) {
        callback(std::nullopt);
        return;
    }
    // A null refresher counts as having no token, even if a refresh token is stored.
    if (tokens_->refreshToken().empty() || !refresher_) {
        callback(clientError(kNoTokenCode, "No token is available to authorise with."));
        return;
    }
    // The refresher answers only yes or no, so a failure is reported under the client's own code,
    // 2.
    refresher_->refresh({}, [callback = std::move(callback)](bool refreshed) {
        callback(refreshed ? std::nullopt
                           : std::optional(clientError(kRefreshFailedCode,
                                                       "The token could not be refreshed.")));
    });
}

OAuthService::OAuthService(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::shared_ptr<OAuthService> OAuthService::shared() {
    return sharedInstance().get();
}

void OAuthService::setShared(std::shared_ptr<OAuthService> service) {
    sharedInstance().set(std::move(service));
}

nlohmann::json OAuthService::settings() const {
    return nlohmann::json{{"client_id", "----"},
                          {"client_secret", ""},
                          {"token_uri", "https://" + deps_.signInHost + "/auth/token"},
                          {"redirect_uris", nlohmann::json::array({deps_.redirectUri})},
                          {"scope", "offline_access"},
                          {"use_pkce", true},
                          {"keychain", true}};
}

std::string OAuthService::finished(const std::string& templateText) const {
    if (!deps_.appQueryItems) {
        return templateText;
    }
    // The template's unfilled "%@" slots are escaped, as the parser refuses a bare "%".
    std::string escaped = templateText;
    // For example "/%@/login" becomes "/%25@/login". The search resumes at the replaced position
    // and cannot match there again, since "%" is now followed by "2", so the loop ends.
    for (auto at = escaped.find("%@"); at != std::string::npos; at = escaped.find("%@", at)) {
        escaped.replace(at, 2, "%25@");
    }
    auto decorated = deps_.appQueryItems->appendingAppQueryItems(escaped);
    // If the items cannot be appended, the untouched template is returned, not the escaped copy.
    return decorated ? decorated.value() : templateText;
}

const std::string& OAuthService::authorizeURL() const {
    // One flag guards both addresses, so asking for either builds the two together. They are not
    // written again, which keeps the returned references valid while the service lives.
    std::call_once(urlsOnce_, [this] {
        authorizeURL_ = finished(deps_.authorizeTemplate);
        darkAuthorizeURL_ = finished(deps_.darkAuthorizeTemplate);
    });
    return authorizeURL_;
}

const std::string& OAuthService::darkAuthorizeURL() const {
    (void)authorizeURL();
    // Filled by the authorizeURL() call above, whose result is not needed.
    return darkAuthorizeURL_;
}

std::shared_ptr<OAuthClient> OAuthService::oauth() {
    std::call_once(clientOnce_, [this] {
        auto settings = this->settings();
        // An unset function counts as false and selects the dark address. The choice is fixed with
        // the client, so a later change of the preference has no effect on it.
        const bool viaLogin = deps_.authenticatedViaLogin && deps_.authenticatedViaLogin();
        settings["authorize_uri"] = viaLogin ? authorizeURL() : darkAuthorizeURL();
        client_ = std::make_shared<OAuthClient>(std::move(settings), deps_.tokens, deps_.refresher);
    });
    return client_;
}

void OAuthService::authorise(std::function<void(Result<bool>)> completion) {
    oauth()->authorize([completion = std::move(completion)](std::optional<Error> error) {
        if (error) {
            completion(std::move(*error));
        } else {
            completion(true);
        }
    });
}

}  // namespace qox::account
