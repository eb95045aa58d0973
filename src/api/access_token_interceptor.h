#pragma once

#include "api/api_services.h"
#include "api/app_manager.h"
#include "api/endpoint.h"
#include "api/token_refresher.h"
#include "platform/http_client.h"

#include <functional>
#include <memory>
#include <string>

namespace qox::api {

// One per request. Before sending, adds the bearer token, the JSON content type and the device
// "Token" header to requests for the API host (not to the code exchange, the update check or
// the purchase restore); every request for the API host keeps its redirects on that origin.
// After a 401 or 400 from the API host it has the token set refreshed and the request sent once
// more with the new token; a request is never re-sent twice.
class AccessTokenInterceptor : public platform::RequestInterceptor {
  public:
    struct Context {
        std::string apiHost;  // "name[:port]"
        std::string deviceTokenSalt;
        std::string releaseCode = "PRODUCTION";
        std::function<std::string()> deviceIdentifier;
        std::shared_ptr<AppManager> tokens;
        std::shared_ptr<TokenRefresher> refresher;
        std::shared_ptr<UserInfoSource> userInfo;
    };

    AccessTokenInterceptor(AccessTokenScope scope, std::shared_ptr<const Context> context);

    void adapt(const platform::HttpRequest& request,
               std::function<void(Result<platform::HttpRequest>)> completion) override;
    void retry(const platform::HttpRequest& request, const platform::DataResponse& response,
               int retryCount, std::function<void(platform::RetryDecision)> completion) override;

    // The "Token" header value: MD5 hex of the salt followed by the request's user name, or
    // the device identifier when the request names none.
    std::string deviceToken(const platform::HttpRequest& request) const;
    // The keychain key a refreshed token is kept under: "<release code>_API_<scope>".
    std::string scopedTokenKey() const;

    AccessTokenScope scope() const { return scope_; }

  private:
    bool isApiHost(const std::string& url) const;

    AccessTokenScope scope_;
    std::shared_ptr<const Context> context_;
};

// The first value of the query item `name` in the URL, percent-decoded; none when absent.
std::optional<std::string> queryValue(const std::string& url, std::string_view name);

}  // namespace qox::api
