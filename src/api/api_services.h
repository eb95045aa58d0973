#pragma once

#include "platform/analytics_client.h"
#include "platform/keychain.h"
#include "platform/user_defaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The few services of the application core the request layer needs, each behind a narrow
// interface so the layer does not depend on the core's stores. Each comes with a plain
// implementation over the platform that reads and writes the same keys the core's stores use.
namespace qox::api {

// Turns the sealed "code" of a token reply into the token set's JSON text.
class TokenDecryptor {
  public:
    virtual ~TokenDecryptor() = default;
    // The plain text, or none when the base64, the authentication or the UTF-8 fails.
    virtual std::optional<std::string> aesGcmDecrypted(std::string_view base64) const = 0;
};

// The core's AES-256-GCM (16-byte IV, 16-byte tag appended to the cipher text) under the
// deployment's key and IV (hex texts).
class AesGcmTokenDecryptor : public TokenDecryptor {
  public:
    AesGcmTokenDecryptor(std::string_view keyHex, std::string_view ivHex);
    std::optional<std::string> aesGcmDecrypted(std::string_view base64) const override;

  private:
    std::string keyHex_;
    std::string ivHex_;
};

// Where the request layer reports each request's response time ("app_api_response_time").
class ApiEventSink {
  public:
    static constexpr const char* kResponseTimeEvent = "app_api_response_time";
    static constexpr std::uint8_t kResponseTimeTag = 25;

    virtual ~ApiEventSink() = default;
    virtual void trackApiResponseTime(const std::string& host, const std::string& path,
                                      double milliseconds) = 0;
};

// Sends the event straight to the analytics client, with the three properties.
class AnalyticsApiEventSink : public ApiEventSink {
  public:
    explicit AnalyticsApiEventSink(std::shared_ptr<platform::AnalyticsClient> analytics);
    void trackApiResponseTime(const std::string& host, const std::string& path,
                              double milliseconds) override;

  private:
    std::shared_ptr<platform::AnalyticsClient> analytics_;
};

// What the request layer reads of the signed-in user and the app settings, and the one
// setting it writes (the per-scope API token after a refresh).
class UserInfoSource {
  public:
    virtual ~UserInfoSource() = default;
    // "UserPreferences.clientId"; 0 when absent.
    virtual std::int64_t clientId() const = 0;
    // "AppPreference.preferredLanguageCode"; "en" when absent.
    virtual std::string preferredLanguageCode() const = 0;
    // Keeps an API token in the app settings' keychain under `key`.
    virtual void setApiAccessToken(const std::string& key, const std::string& token) = 0;
};

// Over the standard user defaults and the keychain of the prefix "AppPreferences".
class StoreUserInfoSource : public UserInfoSource {
  public:
    static constexpr const char* kClientIdKey = "UserPreferences.clientId";
    static constexpr const char* kLanguageKey = "AppPreference.preferredLanguageCode";

    StoreUserInfoSource(std::shared_ptr<platform::UserDefaults> defaults,
                        std::shared_ptr<platform::Keychain> appPreferencesKeychain);

    std::int64_t clientId() const override;
    std::string preferredLanguageCode() const override;
    void setApiAccessToken(const std::string& key, const std::string& token) override;

  private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Keychain> keychain_;
};

// MD5 of the UTF-8 bytes as 32 lower-case hex digits.
std::string md5Hex(std::string_view text);

}  // namespace qox::api
