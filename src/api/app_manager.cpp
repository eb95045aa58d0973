/*
 * Keeps the token set in memory and in storage at the same time. saveTokens is the one way in: it
 * swaps the in-memory set, then writes the keychain and the user defaults. restoreTokens collects
 * the stored values into a JSON object, decodes it as an AuthObject and hands that to saveTokens,
 * and resetTokens clears both places. The mutex guards only tokens_, not the storage calls or
 * customer_id.
 */
#include "api/app_manager.h"

#include "platform/log.h"

namespace qox::api {

namespace {

void logStoreFailure(const char* what, const Error& error) {
    // The message names the key only; the value never reaches the log.
    platform::Log::line("AppManager",
                        std::string("Could not store ") + what + ": " + error.localizedDescription);
}

}  // namespace

AppManager::AppManager(std::shared_ptr<platform::UserDefaults> defaults,
                       std::shared_ptr<platform::Keychain> keychain, Clock clock)
    : defaults_(std::move(defaults)), keychain_(std::move(keychain)), clock_(std::move(clock)) {
    // Calling an empty std::function throws, so a default is put in here and saveTokens can call
    // clock_ without a check.
    if (!clock_) {
        clock_ = [] { return std::chrono::system_clock::now(); };
    }
}

AppManager::Tokens AppManager::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

std::string AppManager::accessToken() const {
    std::lock_guard lock(mutex_);
    return tokens_.iws_accessToken;
}

std::string AppManager::refreshToken() const {
    std::lock_guard lock(mutex_);
    return tokens_.iws_refreshToken;
}

void AppManager::storeToken(const char* key, const std::string& value) {
    if (auto stored = keychain_->set(key, value); !stored) {
        logStoreFailure(key, stored.error());
    }
}

// The record replaces the whole set and is not merged into it: an absent text becomes "" and an
// absent expiry 0, in memory and in storage alike.
void AppManager::saveTokens(const AuthObject& record, bool keepCreatedAt) {
    Tokens next;
    next.iws_accessToken = record.accessToken.value_or("");
    next.iws_expiry = record.accessTokenExpiry.value_or(0);
    next.iws_refreshToken = record.refreshToken.value_or("");
    next.iws_refreshToken_expiry = record.refreshTokenExpiry.value_or(0);
    next.iws_tokenType = record.tokenType.value_or("");
    if (keepCreatedAt) {
        // This is empty when no creation time was ever stored; the stored key is then removed
        // further down instead of being written.
        next.iws_createdAt = defaults_->dateForKey(kCreatedAtKey);
    } else {
        next.iws_createdAt = clock_();
    }
    {
        // The lock covers just the assignment. Readers on the HTTP thread see the old set or the
        // new one whole, and never wait for the keychain; the writes below use the local copy.
        std::lock_guard lock(mutex_);
        tokens_ = next;
    }
    // Kept so the connection rating can name the customer; restoring reads it back.
    if (record.customerId && !record.customerId->empty()) {
        customer_id = *record.customerId;
        (void)defaults_->set(kCustomerIdKey, customer_id);
    }
    storeToken(kAccessTokenKey, next.iws_accessToken);
    (void)defaults_->set(kAccessExpiryKey, next.iws_expiry);
    storeToken(kRefreshTokenKey, next.iws_refreshToken);
    (void)defaults_->set(kRefreshExpiryKey, next.iws_refreshToken_expiry);
    (void)defaults_->set(kTokenTypeKey, next.iws_tokenType);
    if (next.iws_createdAt) {
        (void)defaults_->set(kCreatedAtKey, *next.iws_createdAt);
    } else {
        (void)defaults_->removeObject(kCreatedAtKey);
    }
    // Tokens in clear in the user defaults are scrubbed: they belong in the keychain only.
    (void)defaults_->removeObject(kAccessTokenKey);
    (void)defaults_->removeObject(kRefreshTokenKey);
}

void AppManager::restoreTokens() {
    nlohmann::json values = nlohmann::json::object();
    for (const char* key : {kAccessTokenKey, kRefreshTokenKey}) {
        // The keychain item wins. The user defaults are asked when there is no item, and also when
        // reading the keychain fails.
        auto item = keychain_->getString(key);
        if (item && item.value()) {
            values[key] = *item.value();
        } else if (auto stored = defaults_->objectForKey(key)) {
            values[key] = *stored;
        }
    }
    for (const char* key : {kAccessExpiryKey, kRefreshExpiryKey}) {
        if (auto stored = defaults_->objectForKey(key)) {
            values[key] = *stored;
        }
    }
    if (auto stored = defaults_->objectForKey(kTokenTypeKey)) {
        // The user defaults spell this key "oem_type" while AuthObject reads "oem-type", so the
        // value has to be renamed here or the type would be lost.
        values["oem-type"] = *stored;
    }
    if (auto stored = defaults_->stringForKey(kCustomerIdKey)) {
        values[kCustomerIdKey] = *stored;
    }
    if (values.empty()) {
        return;
    }
    // Binary values (data, dates) are not JSON values: such a store is left as it is.
    for (const auto& [key, value] : values.items()) {
        if (value.is_binary()) {
            return;
        }
    }
    auto record = AuthObject::decode(values);
    if (!record) {
        platform::Log::line("AppManager", record.error().localizedDescription);
        return;
    }
    // Passing true keeps the stored creation time; with false, each restore would make old tokens
    // look newly issued.
    saveTokens(record.value(), true);
}

void AppManager::resetTokens() {
    {
        std::lock_guard lock(mutex_);
        tokens_ = Tokens{};
    }
    (void)defaults_->performBatch([this] {
        for (const char* key : {kAccessTokenKey, kRefreshTokenKey, kAccessExpiryKey,
                                kRefreshExpiryKey, kTokenTypeKey, kCreatedAtKey, kCustomerIdKey}) {
            (void)defaults_->removeObject(key);
        }
    });
    for (const char* key : {kRefreshTokenKey, kAccessTokenKey}) {
        // A failed removal is logged and the loop goes on, so trouble with one item does not keep
        // the other from being removed.
        if (auto removed = keychain_->remove(key); !removed) {
            logStoreFailure(key, removed.error());
        }
    }
    customer_id.clear();
}

// Empty text counts as no token, because saveTokens stores "" for a token the record lacks. With
// "oem-at" empty and "oem-rt" holding "abc", the first pass finds nothing and the second returns
// true. A keychain error ends the search at once, before the user defaults are asked for that key.
Result<bool> AppManager::hasStoredTokens() const {
    for (const char* key : {kAccessTokenKey, kRefreshTokenKey}) {
        auto item = keychain_->getString(key);
        if (!item) return item.error();
        if (item.value() && !item.value()->empty()) return true;
        if (auto legacy = defaults_->stringForKey(key); legacy && !legacy->empty()) return true;
    }
    return false;
}

}  // namespace qox::api
