#pragma once

#include "api/app_manager.h"
#include "api/token_refresher.h"
#include "core/app_query_items.h"
#include "platform/error.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qox::account {

// The OAuth 2.0 client of the request layer, over the shared token store: the tokens it holds
// are the ones every request sends, so migrated tokens serve the requests at once.
class OAuthClient {
  public:
    static constexpr const char* kErrorDomain = "OAuth2Error";
    static constexpr long kNoTokenCode = 1;
    static constexpr long kRefreshFailedCode = 2;

    OAuthClient(nlohmann::json settings, std::shared_ptr<api::AppManager> tokens,
                std::shared_ptr<api::TokenRefresher> refresher);

    const nlohmann::json& settings() const { return settings_; }
    void setAccessToken(const std::string& token);
    void setRefreshToken(const std::string& token);
    void forgetTokens();
    // Succeeds while an access token is held, else after a refresh with the refresh token;
    // fails without either. The callback may run on the main queue later.
    void authorize(std::function<void(std::optional<Error>)> callback);

  private:
    nlohmann::json settings_;
    std::shared_ptr<api::AppManager> tokens_;
    std::shared_ptr<api::TokenRefresher> refresher_;
};

// The one process-wide holder of the OAuth client. The client is made on first use, once,
// whichever thread asks first.
class OAuthService {
  public:
    struct Dependencies {
        std::shared_ptr<api::AppManager> tokens;
        std::shared_ptr<api::TokenRefresher> refresher;
        // The plain and dark sign-in templates (locale slots unfilled).
        std::string authorizeTemplate;
        std::string darkAuthorizeTemplate;
        std::string signInHost;   // "name[:port]"
        std::string redirectUri;  // "b2bqoxvpn://<apps host>/callback"
        std::shared_ptr<const core::AppQueryItems> appQueryItems;
        // "UserPreferences.authenticatedViaLogin", read once when the client is made.
        std::function<bool()> authenticatedViaLogin;
    };

    explicit OAuthService(Dependencies dependencies);

    static std::shared_ptr<OAuthService> shared();
    static void setShared(std::shared_ptr<OAuthService> service);

    // The grant's settings, without "authorize_uri" until the client is made.
    nlohmann::json settings() const;
    // The finished authorize addresses: the template with the app's items appended.
    const std::string& authorizeURL() const;
    const std::string& darkAuthorizeURL() const;

    std::shared_ptr<OAuthClient> oauth();
    // Success (true) or the client's error.
    void authorise(std::function<void(Result<bool>)> completion);

  private:
    std::string finished(const std::string& templateText) const;

    Dependencies deps_;
    mutable std::once_flag urlsOnce_;
    mutable std::string authorizeURL_;
    mutable std::string darkAuthorizeURL_;
    std::once_flag clientOnce_;
    std::shared_ptr<OAuthClient> client_;
};

}  // namespace qox::account
