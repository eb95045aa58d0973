#pragma once

#include "provider/provider_request.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qox::provider {

// Issues opaque bearer tokens that expire. The clock is injected so tests expire tokens by
// moving time instead of sleeping.
class TokenIssuer {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct TokenPair {
        std::string accessToken;
        std::string refreshToken;
        std::chrono::system_clock::time_point accessExpiresAt;
        std::chrono::system_clock::time_point refreshExpiresAt;
        std::string subject;
    };

    enum class Validity { Valid, Expired, Unknown };

    struct Check {
        Validity validity = Validity::Unknown;
        std::string subject;  // set when the token is known
    };

    // Without a clock the system clock is used.
    explicit TokenIssuer(Clock clock = {});

    TokenPair issue(const std::string& subject,
                    std::chrono::seconds accessLifetime = std::chrono::hours(1),
                    std::chrono::seconds refreshLifetime = std::chrono::hours(24 * 30));

    Check checkAccess(const std::string& token) const;
    Check checkRefresh(const std::string& token) const;
    // Reads "Bearer <token>"; anything else is Unknown.
    Check checkAuthorization(const std::string& headerValue) const;

    // Forgets both tokens of the pair that holds this refresh token (after a refresh).
    void revokeByRefresh(const std::string& refreshToken);
    // Keeps the tokens in `path` (owner-only) from now on, after taking the unexpired ones an
    // earlier run left there, so a restart signs nobody out. A missing or damaged file starts
    // empty.
    void persistTo(std::string path);

    std::chrono::system_clock::time_point now() const { return clock_(); }

  private:
    struct Entry {
        std::string subject;
        std::chrono::system_clock::time_point expiresAt;
    };
    Check check(const std::map<std::string, Entry>& tokens, const std::string& token) const;
    // With the lock held.
    void save() const;

    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> access_;
    std::map<std::string, Entry> refresh_;
    std::map<std::string, std::string> accessOfRefresh_;
    std::string storePath_;
};

// For handlers of protected routes: the subject of a valid bearer token, or nothing after
// answering 401 with an envelope that says whether the token was missing, unknown or expired.
std::optional<std::string> requireBearer(const TokenIssuer& tokens, const ProviderRequest& request,
                                         ProviderReply& reply);

// Random bytes as lower-case hexadecimal (OpenSSL's generator).
std::string randomHex(std::size_t bytes);

}  // namespace qox::provider
