#pragma once

#include "platform/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::platform {

// Error domain of every keychain; codes below.
inline constexpr const char* kKeychainErrorDomain = "Keychain";
enum class KeychainError : long {
    invalidKey = 1,     // an empty key
    backendFailed = 2,  // the store refused or could not be reached
    storeUnusable = 3,  // the store's file cannot be read or written
};

// Secrets kept under a prefix (e.g. "UserPreferences"): items of one prefix never meet
// another's. Values are bytes; getString returns the bytes as they were stored. An absent item
// is a value (nullopt), not an error. Implementations never log secret values.
class Keychain {
  public:
    using Bytes = std::vector<std::uint8_t>;

    explicit Keychain(std::string prefix) : prefix_(std::move(prefix)) {}
    virtual ~Keychain() = default;
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    const std::string& prefix() const { return prefix_; }

    Result<std::optional<std::string>> getString(const std::string& key);
    Result<std::optional<Bytes>> getData(const std::string& key);
    Status set(const std::string& key, const std::string& value);
    Status set(const std::string& key, const char* value) { return set(key, std::string(value)); }
    Status set(const std::string& key, const Bytes& value);
    // Removing an absent item succeeds.
    Status remove(const std::string& key);

  protected:
    virtual Result<std::optional<Bytes>> readItem(const std::string& key) = 0;
    virtual Status writeItem(const std::string& key, const Bytes& value) = 0;
    virtual Status removeItem(const std::string& key) = 0;

  private:
    const std::string prefix_;
};

// Makes the keychain for a prefix; the app's is chosen once at start-up.
using KeychainFactory = std::function<std::unique_ptr<Keychain>(const std::string& prefix)>;

Error keychainError(KeychainError code, const std::string& message);

}  // namespace qox::platform
