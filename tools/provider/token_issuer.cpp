#include "provider/token_issuer.h"

#include "provider/envelope.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qox::provider {

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        // Handing out a predictable token or key would be worse than stopping.
        std::fputs("qox-provider: the random generator failed\n", stderr);
        std::abort();
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : buffer) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

TokenIssuer::TokenIssuer(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
}

TokenIssuer::TokenPair TokenIssuer::issue(const std::string& subject,
                                          std::chrono::seconds accessLifetime,
                                          std::chrono::seconds refreshLifetime) {
    const auto issuedAt = clock_();
    TokenPair pair{"at-" + randomHex(24), "rt-" + randomHex(24), issuedAt + accessLifetime,
                   issuedAt + refreshLifetime, subject};
    std::lock_guard lock(mutex_);
    access_[pair.accessToken] = Entry{subject, pair.accessExpiresAt};
    refresh_[pair.refreshToken] = Entry{subject, pair.refreshExpiresAt};
    accessOfRefresh_[pair.refreshToken] = pair.accessToken;
    return pair;
}

TokenIssuer::Check TokenIssuer::check(const std::map<std::string, Entry>& tokens,
                                      const std::string& token) const {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = tokens.find(token);
    if (token.empty() || it == tokens.end()) {
        return {};
    }
    return Check{now < it->second.expiresAt ? Validity::Valid : Validity::Expired,
                 it->second.subject};
}

TokenIssuer::Check TokenIssuer::checkAccess(const std::string& token) const {
    return check(access_, token);
}

TokenIssuer::Check TokenIssuer::checkRefresh(const std::string& token) const {
    return check(refresh_, token);
}

TokenIssuer::Check TokenIssuer::checkAuthorization(const std::string& headerValue) const {
    static constexpr std::string_view kPrefix = "Bearer ";
    if (headerValue.size() <= kPrefix.size() || headerValue.compare(0, kPrefix.size(), kPrefix)) {
        return {};
    }
    return checkAccess(headerValue.substr(kPrefix.size()));
}

void TokenIssuer::revokeByRefresh(const std::string& refreshToken) {
    std::lock_guard lock(mutex_);
    if (auto it = accessOfRefresh_.find(refreshToken); it != accessOfRefresh_.end()) {
        access_.erase(it->second);
        accessOfRefresh_.erase(it);
    }
    refresh_.erase(refreshToken);
}

std::optional<std::string> requireBearer(const TokenIssuer& tokens, const ProviderRequest& request,
                                         ProviderReply& reply) {
    const std::string authorization = request.header("Authorization");
    const auto result = tokens.checkAuthorization(authorization);
    switch (result.validity) {
        case TokenIssuer::Validity::Valid:
            return result.subject;
        case TokenIssuer::Validity::Expired:
            replyEnvelope(reply, 401, "Access token expired", std::nullopt, 401);
            return std::nullopt;
        case TokenIssuer::Validity::Unknown:
            break;
    }
    replyEnvelope(reply, 401,
                  authorization.empty() ? "Missing access token" : "Invalid access token",
                  std::nullopt, 401);
    return std::nullopt;
}

}  // namespace qox::provider
