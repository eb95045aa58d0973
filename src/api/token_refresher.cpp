/*
 * Trades the stored refresh token for a new token set, with a single request serving every caller
 * that arrives while it runs. refresh() queues the callback and starts send() when nothing is in
 * flight; the HTTP completion runs handleRefreshResponse(), which decrypts and stores the tokens,
 * and finish() then answers the whole queue. The mutex guards the queue, the in-flight flag, the
 * counter and the request handle, while the HTTP calls and the queued callbacks run outside it.
 */
#include "api/token_refresher.h"

#include "platform/log.h"
#include "platform/main_queue.h"

#include <utility>

namespace qox::api {

TokenRefresher::TokenRefresher(std::shared_ptr<platform::HttpClient> http, ApiHosts hosts,
                               std::shared_ptr<AppManager> tokens,
                               std::shared_ptr<const TokenDecryptor> decryptor, Limits limits)
    : http_(std::move(http)),
      hosts_(std::move(hosts)),
      tokens_(std::move(tokens)),
      decryptor_(std::move(decryptor)),
      limits_(limits) {}

int TokenRefresher::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshCount_;
}

void TokenRefresher::refresh(const std::string& sentAccessToken, Done done) {
    {
        std::lock_guard lock(mutex_);
        // If the failed request carried token A and the store now holds B, no request is needed
        // and the answer is true. While a refresh is in flight the caller queues regardless,
        // because the tokens are saved shortly before finish() clears the flag.
        if (!inFlight_ && tokens_->accessToken() != sentAccessToken) {
            platform::MainQueue::async([done = std::move(done)] { done(true); });
            return;
        }
        waiting_.push_back(std::move(done));
        if (inFlight_) {
            return;
        }
        inFlight_ = true;
        ++refreshCount_;
    }
    // Called after the lock is released: send() locks the same non-recursive mutex to keep its
    // handle.
    send();
}

void TokenRefresher::send() {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = hosts_.scheme + "://" + hosts_.api + kPath;
    request.setHeader("Content-Type", "application/json");
    request.sameOriginRedirectsOnly = true;  // the body is the refresh token
    if (limits_.idle > std::chrono::milliseconds::zero()) {
        request.timeout = limits_.idle;
    }
    // A stuck refresh would hold every request waiting on it, and all later ones too.
    request.deadline = limits_.deadline;
    request.body =
        nlohmann::json{{"refresh_token", tokens_->refreshToken()}, {"realm", kRealm}}.dump();
    std::weak_ptr<TokenRefresher> weak = weak_from_this();
    // No interceptor: the refresh carries no bearer and can never start another refresh.
    auto handle = http_->send(std::move(request), nullptr, platform::StatusValidation(false),
                              [weak](platform::DataResponse response) {
                                  if (auto self = weak.lock()) {
                                      self->finish(self->handleRefreshResponse(response));
                                  }
                              });
    std::lock_guard lock(mutex_);
    // The completion may already have run finish() by now; a handle stored then would belong to a
    // finished request.
    if (inFlight_) {
        request_ = std::move(handle);
    }
}

void TokenRefresher::cancel() {
    platform::RequestHandle request;
    {
        std::lock_guard lock(mutex_);
        // The handle is taken out under the lock but cancelled outside it, so a completion that
        // runs at once can still lock the mutex in finish(), which also clears inFlight_.
        request = std::exchange(request_, {});
    }
    request.cancel();
}

bool TokenRefresher::handleRefreshResponse(const platform::DataResponse& response) {
    if (response.error || !response.response) {
        return false;
    }
    if (response.data.empty()) {
        platform::Log::line("Networking", "refresh token response error");
        return false;
    }
    auto parsed = parseJson(response.data);
    // A parse error is carried into `reply`, so the one branch below logs both bad JSON and a bad
    // record.
    auto reply =
        parsed ? TokenResponse::decode(parsed.value()) : Result<TokenResponse>(parsed.error());
    if (!reply) {
        platform::Log::line(
            "Networking", "error in decoding refresh token: " + reply.error().localizedDescription);
        return false;
    }
    platform::Log::line("Networking", "refresh token response received");
    const auto& code = reply.value().body.code;
    if (!code || code->empty()) {
        return false;
    }
    auto plain = decryptor_ ? decryptor_->aesGcmDecrypted(*code) : std::nullopt;
    if (!plain) {
        return false;
    }
    auto json = parseJson(*plain);
    auto record = json ? AuthObject::decode(json.value()) : Result<AuthObject>(json.error());
    if (!record) {
        platform::Log::line("Networking",
                            record.error().localizedDescription + " in decrypting refresh token");
        return false;
    }
    // Checked before saving, so a reply without a usable access token leaves the stored set as it
    // was.
    if (!record.value().accessToken || record.value().accessToken->empty()) {
        return false;
    }
    tokens_->saveTokens(record.value(), false);
    return true;
}

void TokenRefresher::finish(bool refreshed) {
    std::vector<Done> waiting;
    {
        std::lock_guard lock(mutex_);
        // Emptying the queue and clearing the flag first lets a callback call refresh() again: it
        // starts a new request instead of growing the list being walked.
        waiting.swap(waiting_);
        inFlight_ = false;
        request_ = {};
    }
    for (auto& done : waiting) {
        done(refreshed);
    }
}

}  // namespace qox::api
