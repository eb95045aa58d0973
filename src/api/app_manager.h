#pragma once

#include "api/auth_records.h"
#include "platform/keychain.h"
#include "platform/user_defaults.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qox::api {

// The token set and the session flags several screens share. The access and refresh tokens are
// keychain items "oem-at" and "oem-rt"; the expiries, the type and the creation time live in the
// user defaults. Token fields are read by request adapters on the HTTP client's thread and
// written on the main thread, so they sit behind a lock; read them through tokens().
class AppManager {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* kAccessTokenKey = "oem-at";
    static constexpr const char* kAccessExpiryKey = "oem-ate";
    static constexpr const char* kRefreshTokenKey = "oem-rt";
    static constexpr const char* kRefreshExpiryKey = "oem-rte";
    static constexpr const char* kTokenTypeKey = "oem_type";
    static constexpr const char* kCreatedAtKey = "access_token_created_at";
    static constexpr const char* kCustomerIdKey = "customer_id";

    struct Tokens {
        std::string iws_accessToken;
        std::int64_t iws_expiry = 0;
        std::string iws_refreshToken;
        std::int64_t iws_refreshToken_expiry = 0;
        std::string iws_tokenType;
        std::optional<std::chrono::system_clock::time_point> iws_createdAt;
    };

    // `keychain` holds the two token items; without a clock the system clock is used.
    AppManager(std::shared_ptr<platform::UserDefaults> defaults,
               std::shared_ptr<platform::Keychain> keychain, Clock clock = {});

    // A copy taken under the lock.
    Tokens tokens() const;
    std::string accessToken() const;
    std::string refreshToken() const;

    // Makes the record the current set and persists it; `keepCreatedAt` keeps the stored
    // creation time instead of stamping now. Tokens found in the user defaults are removed there.
    // A customer id in the record becomes customer_id (stored under "customer_id").
    void saveTokens(const AuthObject& record, bool keepCreatedAt);
    // Rebuilds the set from storage (a token left in the user defaults by an older version is
    // moved into the keychain). Nothing stored, or values of the wrong type: nothing changes.
    void restoreTokens();
    // Sign-out: the set is cleared in memory and removed from storage, so no later start
    // restores it. The token items go last: while one is left the clean-up is unfinished.
    void resetTokens();
    // Whether a token is kept in storage (an item, or a token an older version left in the
    // user defaults); an error when the keychain cannot be read.
    Result<bool> hasStoredTokens() const;

    // Session flags; not persisted. Main thread, except lastVPNStateConnected.
    std::string customer_id;
    bool isUpdateControllerAlreadyShown = true;
    bool isAlphabaticalSortingEnabled = false;
    bool isPopularitySortingEnabled = false;
    bool isPingSortingEnabled = false;
    std::atomic<bool> lastVPNStateConnected{false};

  private:
    void storeToken(const char* key, const std::string& value);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Keychain> keychain_;
    Clock clock_;
    mutable std::mutex mutex_;
    Tokens tokens_;
};

}  // namespace qox::api
