/*
 * Issues random access and refresh tokens, answers whether a presented one is valid, expired or
 * unknown, and turns a bad bearer header into a 401 reply. Two maps hold the tokens with their
 * expiry, and a third links each refresh token to its access token so both can be revoked
 * together. One mutex guards the maps. Once persistTo has named a file, each issue or revocation
 * rewrites it in full.
 */
#include "provider/token_issuer.h"

#include "provider/envelope.h"
#include "provider/private_file.h"

#include <nlohmann/json.hpp>

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qox::provider {

// Each byte gives two digits, high half first: 0x3c becomes "3c", and 24 bytes become 48 digits.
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
    // Calling an empty std::function throws, so one is replaced here and the other methods can
    // call the clock unchecked.
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
}

TokenIssuer::TokenPair TokenIssuer::issue(const std::string& subject,
                                          std::chrono::seconds accessLifetime,
                                          std::chrono::seconds refreshLifetime) {
    // Read once, so both lifetimes count from the same instant.
    const auto issuedAt = clock_();
    TokenPair pair{"at-" + randomHex(24), "rt-" + randomHex(24), issuedAt + accessLifetime,
                   issuedAt + refreshLifetime, subject};
    // Held over all three maps and the save, so no other thread sees half a pair.
    std::lock_guard lock(mutex_);
    access_[pair.accessToken] = Entry{subject, pair.accessExpiresAt};
    refresh_[pair.refreshToken] = Entry{subject, pair.refreshExpiresAt};
    accessOfRefresh_[pair.refreshToken] = pair.accessToken;
    save();
    return pair;
}

// Takes the lock itself, so callers must not hold it: the mutex is not recursive.
TokenIssuer::Check TokenIssuer::check(const std::map<std::string, Entry>& tokens,
                                      const std::string& token) const {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto it = tokens.find(token);
    if (token.empty() || it == tokens.end()) {
        return {};
    }
    // A token expires at the exact instant: issued at 12:00 for an hour, it is Expired at
    // 13:00:00. Expired entries stay in the map, which is what tells them apart from unknown ones
    // until a restart drops them.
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
    // The match is case-sensitive and needs at least one character after the space, so "Bearer "
    // alone is Unknown.
    if (headerValue.size() <= kPrefix.size() || headerValue.compare(0, kPrefix.size(), kPrefix)) {
        return {};
    }
    return checkAccess(headerValue.substr(kPrefix.size()));
}

void TokenIssuer::revokeByRefresh(const std::string& refreshToken) {
    std::lock_guard lock(mutex_);
    if (auto it = accessOfRefresh_.find(refreshToken); it != accessOfRefresh_.end()) {
        // The link is the only way from the refresh token to its access token, so it is followed
        // before it is erased.
        access_.erase(it->second);
        accessOfRefresh_.erase(it);
    }
    refresh_.erase(refreshToken);
    save();
}

namespace {

using Seconds = std::chrono::seconds;

}  // namespace

void TokenIssuer::persistTo(std::string path) {
    std::lock_guard lock(mutex_);
    // Set before reading, so later saves go to this path even when nothing could be loaded.
    storePath_ = std::move(path);
    auto stored = readFile(storePath_);
    if (!stored) return;
    // With exceptions turned off, bad JSON gives a discarded value, which the object test below
    // rejects.
    const auto json = nlohmann::json::parse(stored.value(), nullptr, false);
    if (!json.is_object()) {
        std::fputs("qox-provider: the stored tokens are damaged; starting without them\n", stderr);
        return;
    }
    const auto now = clock_();
    auto take = [&](const char* key, std::map<std::string, Entry>& into) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_object()) return;
        for (const auto& [token, entry] : it->items()) {
            // A malformed entry is skipped on its own, so the rest of the file still loads.
            if (!entry.is_object() || !entry.contains("subject") || !entry.contains("expires") ||
                !entry["subject"].is_string() || !entry["expires"].is_number_integer()) {
                continue;
            }
            const std::chrono::system_clock::time_point expires(
                Seconds(entry["expires"].get<std::int64_t>()));
            if (expires > now) into[token] = Entry{entry["subject"].get<std::string>(), expires};
        }
    };
    take("access", access_);
    take("refresh", refresh_);
    // Must follow the refresh tokens, because a link is kept only if its refresh token was loaded.
    // The access token may be gone already, as it normally expires much sooner.
    if (const auto pairs = json.find("pairs"); pairs != json.end() && pairs->is_object()) {
        for (const auto& [refresh, access] : pairs->items()) {
            if (access.is_string() && refresh_.count(refresh) != 0) {
                accessOfRefresh_[refresh] = access.get<std::string>();
            }
        }
    }
}

void TokenIssuer::save() const {
    if (storePath_.empty()) return;
    const auto now = clock_();
    auto entries = [&](const std::map<std::string, Entry>& from) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [token, entry] : from) {
            if (entry.expiresAt <= now) continue;
            // Fractions of a second are cut off, so a reloaded token may end up to a second early
            // but not late.
            out[token] = {
                {"subject", entry.subject},
                {"expires",
                 std::chrono::duration_cast<Seconds>(entry.expiresAt.time_since_epoch()).count()}};
        }
        return out;
    };
    nlohmann::json pairs = nlohmann::json::object();
    // Links of expired refresh tokens are written too; persistTo drops them when loading.
    for (const auto& [refresh, access] : accessOfRefresh_) pairs[refresh] = access;
    const nlohmann::json json = {
        {"access", entries(access_)}, {"refresh", entries(refresh_)}, {"pairs", pairs}};
    // A failed write is only reported: the tokens still work in memory, and the next change tries
    // again.
    if (auto written = writePrivateFile(storePath_, json.dump()); !written) {
        std::fprintf(stderr, "qox-provider: %s\n", written.error().localizedDescription.c_str());
    }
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
    // Only an empty header counts as missing; another scheme, such as "Basic abc", is answered as
    // invalid.
    replyEnvelope(reply, 401,
                  authorization.empty() ? "Missing access token" : "Invalid access token",
                  std::nullopt, 401);
    return std::nullopt;
}

}  // namespace qox::provider
