/*
 * Guards every keychain operation against an empty key before the backend sees it, then hands over
 * to the virtual readItem, writeItem or removeItem. The string forms of get and set only convert
 * between text and bytes and go through the byte forms, so the key check holds for both.
 */
#include "platform/keychain.h"

namespace qox::platform {

Error keychainError(KeychainError code, const std::string& message) {
    return Error{kKeychainErrorDomain, static_cast<long>(code), message};
}

Result<std::optional<std::string>> Keychain::getString(const std::string& key) {
    auto data = getData(key);
    if (!data) {
        return data.error();
    }
    // An absent item stays nullopt, while a stored empty value comes back as an empty string.
    if (!data.value()) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{std::string(data.value()->begin(), data.value()->end())};
}

Result<std::optional<Keychain::Bytes>> Keychain::getData(const std::string& key) {
    if (key.empty()) {
        return keychainError(KeychainError::invalidKey, "Empty keychain key");
    }
    return readItem(key);
}

Status Keychain::set(const std::string& key, const std::string& value) {
    return set(key, Bytes(value.begin(), value.end()));
}

Status Keychain::set(const std::string& key, const Bytes& value) {
    if (key.empty()) {
        return keychainError(KeychainError::invalidKey, "Empty keychain key");
    }
    return writeItem(key, value);
}

Status Keychain::remove(const std::string& key) {
    if (key.empty()) {
        return keychainError(KeychainError::invalidKey, "Empty keychain key");
    }
    return removeItem(key);
}

}  // namespace qox::platform
