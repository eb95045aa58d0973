#pragma once

#include "core/user_defaults_records.h"
#include "platform/bundle.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::core {

// The signed-in user's record. It keeps nothing itself: every property is one "UserPreferences."
// key of the defaults or one keychain item, so any two instances see the same state. Passwords
// and tokens live in the keychain only.
class User {
  public:
    enum class Status { Inactive, In_active, Active, Expired, Disabled, Unknown, Unpaid, Paid };
    static std::string rawValue(Status status);
    static std::optional<Status> statusFromRaw(const std::string& raw);

    // Raw texts "free", "paid", "unpaid", "trial" and "" (Empty).
    enum class ClientType { Free, Paid, Unpaid, Trial, Empty };
    static std::string rawValue(ClientType type);
    static std::optional<ClientType> clientTypeFromRaw(const std::string& raw);

    static constexpr const char* kLoggedInChanged = "UserPreferences.LoggedInChanged";
    static constexpr const char* kPasswordManagerUpdate = "UserPreferences.PasswordManagerUpdate";
    static constexpr const char* kKeychainPrefix = "UserPreferences";

    // Keychain item names; the item key is the application bundle identifier, ".", the name.
    static constexpr const char* kVpnPasswordItem = "vpnPassword";
    static constexpr const char* kLoginPasswordItem = "loginPassword";
    static constexpr const char* kFirestoreTokenItem = "firestoreToken";

    // `keychain` is the wrapper with the prefix "UserPreferences". Registers remember-me's
    // default and scrubs passwords kept in clear in the defaults.
    User(std::shared_ptr<platform::UserDefaults> defaults,
         std::shared_ptr<platform::Keychain> keychain,
         platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter(),
         std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::main(),
         std::shared_ptr<const platform::Clock> clock = nullptr);

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    const std::shared_ptr<platform::Keychain>& keychain() const { return keychain_; }

    // Setting true also stamps "loggedInTime" and drops "user.verifiedEmail"; both post
    // kLoggedInChanged with the new state.
    bool loggedIn() const;
    void setLoggedIn(bool value);

    // Default-true reads: true is stored the first time the key is read while it holds nothing.
    bool isUserNotMigratedToFA() const;
    void setIsUserNotMigratedToFA(bool value);
    bool isUserNotMigratedToEmail() const;
    void setIsUserNotMigratedToEmail(bool value);
    bool rememberMe() const;
    void setRememberMe(bool value);

    Status status() const;  // Unknown when absent or not a raw value
    void setStatus(Status status);
    ClientType clientType() const;  // Empty when absent or not a raw value
    void setClientType(ClientType type);

    std::optional<double> loggedInTime() const;  // seconds since 1970
    std::string loginMethod() const;
    void setLoginMethod(const std::optional<std::string>& value);
    std::optional<std::string> loginUsername() const;
    void setLoginUsername(const std::optional<std::string>& value);
    bool authenticatedViaLogin() const;
    std::string uuid() const;
    void setUuid(const std::optional<std::string>& value);
    std::int64_t clientId() const;
    void setClientId(std::int64_t value);
    std::string vpnUsername() const;
    void setVpnUsername(const std::optional<std::string>& value);
    std::optional<std::string> email() const;
    void setEmail(const std::optional<std::string>& value);
    std::optional<std::string> username() const;
    void setUsername(const std::optional<std::string>& value);
    std::string billingCycle() const;
    void setBillingCycle(const std::optional<std::string>& value);
    std::optional<std::string> billingPlan() const;
    void setBillingPlan(const std::optional<std::string>& value);
    std::string paymentGateway() const;
    void setPaymentGateway(const std::optional<std::string>& value);
    std::string signUpDate() const;
    void setSignUpDate(const std::optional<std::string>& value);
    std::optional<std::string> expiryDate() const;
    void setExpiryDate(const std::optional<std::string>& value);
    std::string expiryReason() const;
    void setExpiryReason(const std::optional<std::string>& value);
    bool trial() const;
    void setTrial(bool value);
    bool passwordManager() const;
    std::int64_t unreadNotificationCount() const;
    void setUnreadNotificationCount(std::int64_t value);
    void setReadNotificationsFromFirestoreCache(bool value);
    // The account's add-ons and dedicated IP, in the record forms of the defaults; their types
    // belong to the API client.
    template <typename ActiveAddon>
    std::optional<std::vector<ActiveAddon>> activeAddons() const {
        return decodedArray<ActiveAddon>(*defaults_, "UserPreferences.activeAddons");
    }
    template <typename ActiveAddon>
    void setActiveAddons(const std::vector<ActiveAddon>& addons) {
        setEncodedArray(*defaults_, std::optional(addons), "UserPreferences.activeAddons");
    }
    template <typename DedicatedIPDetail>
    std::optional<DedicatedIPDetail> dedicatedIPDetail() const {
        return decoded<DedicatedIPDetail>(*defaults_, "UserPreferences.dedicatedIPDetail");
    }
    template <typename DedicatedIPDetail>
    void setDedicatedIPDetail(const std::optional<DedicatedIPDetail>& detail) {
        setEncoded(*defaults_, detail, "UserPreferences.dedicatedIPDetail");
    }
    std::optional<std::string> supportTicketNo() const;
    void setSupportTicketNo(const std::optional<std::string>& value);

    // Keychain items; an unreadable keychain reads as no value.
    std::optional<std::string> vpnPassword() const;
    qox::Status setVpnPassword(const std::string& password);
    std::optional<std::string> loginPassword() const;
    std::optional<std::string> firestoreToken() const;
    // "<Application Bundle identifier>.<name>".
    std::string keychainItemKey(const std::string& name) const;

    // Clears the account data: the record in one durable write first, then the keychain items,
    // so a start never finds a signed-in record with part of its account gone. Keeps the
    // per-account settings; keeps the login name and password when remember-me is on. Neither
    // a failed write (logged, and returned) nor a keychain failure stops it.
    qox::Status signOut();
    // Deletes the account's keychain items: the VPN password, the identity-service token and,
    // unless it is kept, the login password. Failures are ignored.
    void removeSecrets(bool keepLoginPassword);

  private:
    bool defaultTrueBool(const std::string& key) const;
    std::string textOrEmpty(const std::string& key) const;
    void setOptionalText(const std::string& key, const std::optional<std::string>& value);
    std::optional<std::string> keychainText(const char* name) const;
    void postLoggedInChanged(bool value);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Keychain> keychain_;
    // Setters also run on the SDK's threads, which may outlive the center.
    platform::NotificationCenter::Poster center_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<const platform::Clock> clock_;
};

// A status travels in account replies as its raw text; any other text fails decoding.
void to_json(nlohmann::json& json, User::Status status);
void from_json(const nlohmann::json& json, User::Status& status);

}  // namespace qox::core
