/*
 * Connects the request layer's service interfaces to the core's crypto helpers and to the
 * platform's analytics, user defaults and keychain. The two store-backed classes share ownership
 * of what they are given and accept null pointers: reads then give a default, and writes and
 * events are dropped.
 */
#include "api/api_services.h"

#include "platform/log.h"

#include "core/decryption.h"
#include "core/md5_hex.h"

namespace qox::api {

AesGcmTokenDecryptor::AesGcmTokenDecryptor(std::string_view keyHex, std::string_view ivHex)
    : keyHex_(keyHex), ivHex_(ivHex) {}

// The key and IV are kept as hex text and handed over in that form on every call; nothing is
// decoded in this class.
std::optional<std::string> AesGcmTokenDecryptor::aesGcmDecrypted(std::string_view base64) const {
    return core::aesGCMDecrypted(base64, keyHex_, ivHex_);
}

AnalyticsApiEventSink::AnalyticsApiEventSink(std::shared_ptr<platform::AnalyticsClient> analytics)
    : analytics_(std::move(analytics)) {}

void AnalyticsApiEventSink::trackApiResponseTime(const std::string& host, const std::string& path,
                                                 double milliseconds) {
    if (analytics_) {
        analytics_->track(kResponseTimeEvent,
                          {{"host", host}, {"path", path}, {"response_time", milliseconds}});
    }
}

StoreUserInfoSource::StoreUserInfoSource(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<platform::Keychain> keychain)
    : defaults_(std::move(defaults)), keychain_(std::move(keychain)) {}

std::int64_t StoreUserInfoSource::clientId() const {
    return defaults_ ? defaults_->integerForKey(kClientIdKey) : 0;
}

std::string StoreUserInfoSource::preferredLanguageCode() const {
    // A missing store and a missing value both end up as an empty optional, so one fallback covers
    // the two cases.
    auto code = defaults_ ? defaults_->stringForKey(kLanguageKey) : std::nullopt;
    return code.value_or("en");
}

void StoreUserInfoSource::setApiAccessToken(const std::string& key, const std::string& token) {
    if (!keychain_) {
        return;
    }
    // The caller gets no result, so the log line is the only trace of a failed write.
    if (auto stored = keychain_->set(key, token); !stored) {
        platform::Log::line("Networking",
                            "Could not keep the API token: " + stored.error().localizedDescription);
    }
}

std::string md5Hex(std::string_view text) {
    return core::md5Hex(text);
}

}  // namespace qox::api
