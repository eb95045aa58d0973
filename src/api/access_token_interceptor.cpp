/*
 * Prepares requests for the API host and decides whether a refused one is sent again. adapt passes
 * requests for other hosts through untouched; for the API host it limits redirects and, outside a
 * few bare paths, sets the bearer, content type and device token headers. retry works from the
 * request it is handed: it takes the bearer from it, asks the refresher for a new token set and,
 * on success, copies the new access token to the user info store before allowing the re-send. The
 * shared context supplies the host, the salt and the token store to both steps.
 */
#include "api/access_token_interceptor.h"

#include "platform/percent_encoding.h"

#include <nlohmann/json.hpp>

namespace qox::api {

namespace {

// Decodes form-style text: "%41" becomes 4 * 16 + 1 = 65, the letter "A", and "+" becomes a space.
// A percent sign without two hex digits after it is kept as it stands.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && platform::hexDigitValue(text[i + 1]) >= 0 &&
            platform::hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(platform::hexDigitValue(text[i + 1]) * 16 +
                                            platform::hexDigitValue(text[i + 2])));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string bearerOf(const platform::HttpRequest& request) {
    const std::string header = request.header("Authorization").value_or("");
    static constexpr std::string_view kBearer = "Bearer ";
    return header.rfind(kBearer, 0) == 0 ? header.substr(kBearer.size()) : std::string();
}

}  // namespace

std::optional<std::string> queryValue(const std::string& url, std::string_view name) {
    const auto question = url.find('?');
    if (question == std::string::npos) {
        return std::nullopt;
    }
    const auto fragment = url.find('#', question);
    std::string_view query(url);
    query = query.substr(question + 1, fragment == std::string::npos ? std::string_view::npos
                                                                     : fragment - question - 1);
    std::size_t start = 0;
    // With "a=1&b=2" the items start at 0 and 4; the next start, 8, exceeds the size of 7 and ends
    // the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view item = query.substr(start, end - start);
        const auto equals = item.find('=');
        // The name is decoded before comparing. An item without "=" is taken whole as a name and
        // yields an empty string, which differs from the nullopt of an absent one.
        if (percentDecode(item.substr(0, equals)) == name) {
            return equals == std::string_view::npos ? std::string()
                                                    : percentDecode(item.substr(equals + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

AccessTokenInterceptor::AccessTokenInterceptor(AccessTokenScope scope,
                                               std::shared_ptr<const Context> context)
    : scope_(scope), context_(std::move(context)) {}

// This is an exact text comparison, port included: "name:8443" does not match a configured "name".
bool AccessTokenInterceptor::isApiHost(const std::string& url) const {
    return !url.empty() && urlAuthority(url) == context_->apiHost;
}

std::string AccessTokenInterceptor::scopedTokenKey() const {
    return context_->releaseCode + "_API_" + std::string(rawValue(scope_));
}

std::string AccessTokenInterceptor::deviceToken(const platform::HttpRequest& request) const {
    std::string username;
    if (request.method == "POST") {
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object, so such a request counts as naming no user.
        auto body =
            nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
        if (body.is_object()) {
            auto it = body.find("username");
            if (it != body.end() && it->is_string()) {
                username = it->get<std::string>();
            }
        }
    } else {
        username = queryValue(request.url, "username").value_or("");
    }
    const std::string identity =
        !username.empty() ? username
                          : (context_->deviceIdentifier ? context_->deviceIdentifier() : "");
    return md5Hex(context_->deviceTokenSalt + identity);
}

void AccessTokenInterceptor::adapt(const platform::HttpRequest& request,
                                   std::function<void(Result<platform::HttpRequest>)> completion) {
    if (!isApiHost(request.url)) {
        completion(request);
        return;
    }
    platform::HttpRequest adapted = request;
    // Bearer, device token, sign-in codes: nothing sent to the API host may follow a redirect
    // to another server.
    adapted.sameOriginRedirectsOnly = true;
    const std::string token = deviceToken(request);
    // adapt adds no Authorization header to these, and retry declines a request that has none.
    for (std::string_view bare : {"auth/token", "app/latest/version", "restore/purchase"}) {
        if (request.url.find(bare) != std::string::npos) {
            completion(std::move(adapted));
            return;
        }
    }
    adapted.setHeader("Authorization", "Bearer " + context_->tokens->accessToken());
    adapted.setHeader("Content-Type", "application/json");
    adapted.setHeader("Token", token);
    completion(std::move(adapted));
}

void AccessTokenInterceptor::retry(const platform::HttpRequest& request,
                                   const platform::DataResponse& response, int retryCount,
                                   std::function<void(platform::RetryDecision)> completion) {
    using platform::RetryDecision;
    // Requests sent without a bearer (the code exchange, the update check) cannot be helped
    // by a new token.
    if (!isApiHost(request.url) || !response.response || !request.header("Authorization")) {
        completion(RetryDecision::doNotRetry());
        return;
    }
    const int status = response.response->statusCode;
    // One re-send after a refresh, never more: a token the service keeps refusing must not
    // turn into a loop.
    if ((status != 401 && status != 400) || retryCount > 0) {
        completion(RetryDecision::doNotRetry());
        return;
    }
    // The callback captures the context and the key instead of this, since the refresh may finish
    // after the interceptor is gone.
    auto context = context_;
    const std::string key = scopedTokenKey();
    // The refresher is given the bearer that was refused, read from the request, as the store may
    // already hold a newer one.
    context_->refresher->refresh(
        bearerOf(request), [context, key, completion = std::move(completion)](bool refreshed) {
            if (!refreshed) {
                completion(RetryDecision::doNotRetry());
                return;
            }
            if (context->userInfo) {
                context->userInfo->setApiAccessToken(key, context->tokens->accessToken());
            }
            completion(RetryDecision::retry());
        });
}

}  // namespace qox::api
