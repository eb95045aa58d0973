#pragma once

#include "api/api_hosts.h"
#include "api/api_services.h"
#include "api/app_manager.h"
#include "platform/http_client.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qox::api {

// The refresh request's time-outs; zero keeps the HTTP client's defaults.
struct TokenRefreshLimits {
    std::chrono::milliseconds idle{0};
    std::chrono::milliseconds deadline{0};
};

// Fetches a new token set with the stored refresh token and keeps it in the token store. The
// service rotates refresh tokens (a spent one is refused), so requests that fail together share
// one refresh instead of racing each other with the same refresh token.
class TokenRefresher : public std::enable_shared_from_this<TokenRefresher> {
  public:
    static constexpr const char* kPath = "/refresh/token";
    static constexpr const char* kRealm = "QoxVPN";

    // Called on the main queue: true when a usable token set is in the store.
    using Done = std::function<void(bool refreshed)>;

    using Limits = TokenRefreshLimits;

    TokenRefresher(std::shared_ptr<platform::HttpClient> http, ApiHosts hosts,
                   std::shared_ptr<AppManager> tokens,
                   std::shared_ptr<const TokenDecryptor> decryptor, Limits limits = {});

    // `sentAccessToken` is the token the failed request carried: when the store already holds
    // another one, a refresh has happened since and the caller may simply send again.
    void refresh(const std::string& sentAccessToken, Done done);

    // Refresh requests sent so far.
    int refreshCount() const;
    // Stops a refresh in flight: its waiters hear `false`, nothing is stored.
    void cancel();

  private:
    void send();
    void finish(bool refreshed);
    bool handleRefreshResponse(const platform::DataResponse& response);

    std::shared_ptr<platform::HttpClient> http_;
    ApiHosts hosts_;
    std::shared_ptr<AppManager> tokens_;
    std::shared_ptr<const TokenDecryptor> decryptor_;
    Limits limits_;

    mutable std::mutex mutex_;
    bool inFlight_ = false;
    platform::RequestHandle request_;
    int refreshCount_ = 0;
    std::vector<Done> waiting_;
};

}  // namespace qox::api
