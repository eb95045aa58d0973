/*
 * Gives typed access to the signed-in account, whose plain fields live in the user defaults and
 * whose passwords and token live in the keychain. Getters read the store on each call and setters
 * write straight to it. setLoggedIn and signOut also post the login change on the notification
 * center. signOut depends on its order: it reads the remember-me choice, resets the account's
 * fields in one block, and then removes the secrets.
 */
#include "core/user.h"

#include "core/user_defaults_records.h"
#include "platform/log.h"

#include <array>
#include <chrono>
#include <utility>

namespace qox::core {
namespace {

using platform::UserDefaults;

// These texts are the names under which values are stored. Changing one makes the value already
// saved under the old name unreachable.
constexpr const char* kLoggedIn = "UserPreferences.loggedIn";
constexpr const char* kLoggedInTime = "UserPreferences.loggedInTime";
constexpr const char* kRememberMe = "UserPreferences.rememberMe";
constexpr const char* kLoginMethod = "UserPreferences.loginMethod";
constexpr const char* kLoginUsername = "UserPreferences.loginUsername";
constexpr const char* kAuthenticatedViaLogin = "UserPreferences.authenticatedViaLogin";
constexpr const char* kNotMigratedToFA = "UserPreferences.isUserNotMigratedToFA";
constexpr const char* kNotMigratedToEmail = "UserPreferences.isUserNotMigratedToEmail";
constexpr const char* kUuid = "UserPreferences.uuid";
constexpr const char* kClientId = "UserPreferences.clientId";
constexpr const char* kUserVpnUsernameKey = "UserPreferences.vpnUsername";
constexpr const char* kEmail = "UserPreferences.email";
constexpr const char* kUsername = "UserPreferences.username";
constexpr const char* kApiToken = "UserPreferences.apiToken";
constexpr const char* kStatus = "UserPreferences.status";
constexpr const char* kClientType = "UserPreferences.clientType";
constexpr const char* kBillingCycle = "UserPreferences.billingCycle";
constexpr const char* kBillingPlan = "UserPreferences.billingPlan";
constexpr const char* kPaymentGateway = "UserPreferences.paymentGateway";
constexpr const char* kRecurringGateway = "UserPreferences.recurringGateway";
constexpr const char* kAutoRecurring = "UserPreferences.autoRecurring";
constexpr const char* kSignUpDate = "UserPreferences.signUpDate";
constexpr const char* kExpiryDate = "UserPreferences.expiryDate";
constexpr const char* kExpiryReason = "UserPreferences.expiryReason";
constexpr const char* kGracePeriod = "UserPreferences.gracePeriod";
constexpr const char* kGracePeriodExpiry = "UserPreferences.gracePeriodExpiry";
constexpr const char* kGraceDaysRemaining = "UserPreferences.graceDaysRemaining";
constexpr const char* kTrial = "UserPreferences.trial";
constexpr const char* kActiveAddons = "UserPreferences.activeAddons";
constexpr const char* kDedicatedIPDetail = "UserPreferences.dedicatedIPDetail";
constexpr const char* kPasswordManager = "UserPreferences.passwordManager";
constexpr const char* kUnreadNotificationCount = "UserPreferences.unreadNotificationCount";
constexpr const char* kReadFromFirestoreCache =
    "UserPreferences.readNotificationsFromFirestoreCache";
constexpr const char* kSupportTicketNo = "UserPreferences.supportTicketNo";
// Passwords in clear in the defaults, scrubbed there: they belong in the keychain only.
constexpr const char* kLegacyVpnPassword = "UserPreferences.vpnPassword";
constexpr const char* kLegacyLoginPassword = "UserPreferences.loginPassword";
constexpr const char* kVerifiedEmail = "user.verifiedEmail";

// Both directions of the conversion search this table, so a new status needs a row here. Without
// one it would be written as "unknown" and read back as Unknown. "inactive" and "in-active" are
// separate values, so each keeps its own spelling when stored again.
constexpr std::array<std::pair<User::Status, const char*>, 8> kStatusTexts{{
    {User::Status::Inactive, "inactive"},
    {User::Status::In_active, "in-active"},
    {User::Status::Active, "active"},
    {User::Status::Expired, "expired"},
    {User::Status::Disabled, "disabled"},
    {User::Status::Unknown, "unknown"},
    {User::Status::Unpaid, "unpaid"},
    {User::Status::Paid, "paid"},
}};

// The empty text has a row of its own, so the "" that signOut writes reads back as Empty through a
// normal match.
constexpr std::array<std::pair<User::ClientType, const char*>, 5> kClientTypeTexts{{
    {User::ClientType::Free, "free"},
    {User::ClientType::Paid, "paid"},
    {User::ClientType::Unpaid, "unpaid"},
    {User::ClientType::Trial, "trial"},
    {User::ClientType::Empty, ""},
}};

}  // namespace

std::string User::rawValue(Status status) {
    for (const auto& [value, text] : kStatusTexts) {
        if (value == status) {
            return text;
        }
    }
    return "unknown";
}

// The match is exact, including case: "active" is found, "Active" gives no value.
std::optional<User::Status> User::statusFromRaw(const std::string& raw) {
    for (const auto& [value, text] : kStatusTexts) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string User::rawValue(ClientType type) {
    for (const auto& [value, text] : kClientTypeTexts) {
        if (value == type) {
            return text;
        }
    }
    return "";
}

std::optional<User::ClientType> User::clientTypeFromRaw(const std::string& raw) {
    for (const auto& [value, text] : kClientTypeTexts) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, User::Status status) {
    json = User::rawValue(status);
}

// Stricter than status(): a text outside the table throws here instead of becoming Unknown. A JSON
// value that is not a string already throws in get, before the table is searched. The target is
// assigned last, so it keeps its old value on failure.
void from_json(const nlohmann::json& json, User::Status& status) {
    auto parsed = User::statusFromRaw(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown account status", &json);
    }
    status = *parsed;
}

// A null clock is replaced by the system clock, and a null bundle is handled in keychainItemKey.
// The defaults must not be null, since the body uses them at once. The body also removes the two
// old password entries each time an object is built.
User::User(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<platform::Keychain> keychain,
           platform::NotificationCenter& center, std::shared_ptr<const platform::Bundle> bundle,
           std::shared_ptr<const platform::Clock> clock)
    : defaults_(std::move(defaults)),
      keychain_(std::move(keychain)),
      center_(center),
      bundle_(std::move(bundle)),
      clock_(clock ? std::move(clock) : std::make_shared<platform::SystemClock>()) {
    defaults_->registerDefaults({{kRememberMe, true}});
    (void)defaults_->removeObject(kLegacyVpnPassword);
    (void)defaults_->removeObject(kLegacyLoginPassword);
}

// Although const, this can write: the first read of an unset key stores true. A false set later
// stays, because the key then exists.
bool User::defaultTrueBool(const std::string& key) const {
    if (!defaults_->hasKey(key)) {
        (void)defaults_->set(key, true);
    }
    return defaults_->boolForKey(key);
}

// Callers can't tell a missing entry from an empty one. Getters that need the difference, such as
// email(), return the optional itself.
std::string User::textOrEmpty(const std::string& key) const {
    return defaults_->stringForKey(key).value_or("");
}

// No value deletes the entry, while an empty string is stored as a value. Getters built on
// textOrEmpty show both as "", but those that return an optional can tell them apart.
void User::setOptionalText(const std::string& key, const std::optional<std::string>& value) {
    if (value) {
        (void)defaults_->set(key, *value);
    } else {
        (void)defaults_->removeObject(key);
    }
}

// The payload is a bool held in std::any, so an observer has to cast it to exactly bool.
void User::postLoggedInChanged(bool value) {
    center_.post(kLoggedInChanged, std::any(value));
}

bool User::loggedIn() const {
    return defaults_->boolForKey(kLoggedIn);
}

// The new state is stored before the notification goes out, so an observer that asks loggedIn()
// gets the value it was told. There is no test for a real change: passing true twice renews the
// login time and posts twice.
void User::setLoggedIn(bool value) {
    (void)defaults_->set(kLoggedIn, value);
    if (value) {
        // Stored as seconds since 1970 in a double, fractions included: 1.5 seconds after the
        // epoch is saved as 1.5. Passing false leaves the last login time in place.
        const auto since1970 = clock_->now().time_since_epoch();
        (void)defaults_->set(kLoggedInTime, std::chrono::duration<double>(since1970).count());
        (void)defaults_->removeObject(kVerifiedEmail);
    }
    postLoggedInChanged(value);
}

bool User::isUserNotMigratedToFA() const {
    return defaultTrueBool(kNotMigratedToFA);
}
void User::setIsUserNotMigratedToFA(bool value) {
    (void)defaults_->set(kNotMigratedToFA, value);
}
bool User::isUserNotMigratedToEmail() const {
    return defaultTrueBool(kNotMigratedToEmail);
}
void User::setIsUserNotMigratedToEmail(bool value) {
    (void)defaults_->set(kNotMigratedToEmail, value);
}
bool User::rememberMe() const {
    return defaultTrueBool(kRememberMe);
}
void User::setRememberMe(bool value) {
    (void)defaults_->set(kRememberMe, value);
}

// A missing entry and a text outside the table both read as Unknown. Nothing is written back, so
// an unrecognised text stays in the store as it is.
User::Status User::status() const {
    auto text = defaults_->stringForKey(kStatus);
    auto status = text ? statusFromRaw(*text) : std::nullopt;
    return status.value_or(Status::Unknown);
}
void User::setStatus(Status status) {
    (void)defaults_->set(kStatus, rawValue(status));
}

// Falls back to Empty in the same way as status() falls back to Unknown.
User::ClientType User::clientType() const {
    auto text = defaults_->stringForKey(kClientType);
    auto type = text ? clientTypeFromRaw(*text) : std::nullopt;
    return type.value_or(ClientType::Empty);
}
void User::setClientType(ClientType type) {
    (void)defaults_->set(kClientType, rawValue(type));
}

// The key is tested first so that "never recorded" is not confused with a stored time of 0.
std::optional<double> User::loggedInTime() const {
    if (!defaults_->hasKey(kLoggedInTime)) {
        return std::nullopt;
    }
    return defaults_->doubleForKey(kLoggedInTime);
}

// The getters from here on differ in how they report a missing text: those using textOrEmpty
// return "", while those returning stringForKey directly give no value. Switching one to the other
// form changes what its callers see before the first login.
std::string User::loginMethod() const {
    return textOrEmpty(kLoginMethod);
}
void User::setLoginMethod(const std::optional<std::string>& value) {
    setOptionalText(kLoginMethod, value);
}
std::optional<std::string> User::loginUsername() const {
    return defaults_->stringForKey(kLoginUsername);
}
void User::setLoginUsername(const std::optional<std::string>& value) {
    setOptionalText(kLoginUsername, value);
}
bool User::authenticatedViaLogin() const {
    return defaults_->boolForKey(kAuthenticatedViaLogin);
}
std::string User::uuid() const {
    return textOrEmpty(kUuid);
}
void User::setUuid(const std::optional<std::string>& value) {
    setOptionalText(kUuid, value);
}
// The id also forms the name of the "<id>.vpnAccounts" entry that signOut deletes. signOut
// therefore builds that name before it resets the id: for id 42 it removes "42.vpnAccounts",
// whereas the other order would look for "0.vpnAccounts".
std::int64_t User::clientId() const {
    return defaults_->integerForKey(kClientId);
}
void User::setClientId(std::int64_t value) {
    (void)defaults_->set(kClientId, value);
}
std::string User::vpnUsername() const {
    return textOrEmpty(kUserVpnUsernameKey);
}
void User::setVpnUsername(const std::optional<std::string>& value) {
    setOptionalText(kUserVpnUsernameKey, value);
}
std::optional<std::string> User::email() const {
    return defaults_->stringForKey(kEmail);
}
void User::setEmail(const std::optional<std::string>& value) {
    setOptionalText(kEmail, value);
}
std::optional<std::string> User::username() const {
    return defaults_->stringForKey(kUsername);
}
void User::setUsername(const std::optional<std::string>& value) {
    setOptionalText(kUsername, value);
}
std::string User::billingCycle() const {
    return textOrEmpty(kBillingCycle);
}
void User::setBillingCycle(const std::optional<std::string>& value) {
    setOptionalText(kBillingCycle, value);
}
std::optional<std::string> User::billingPlan() const {
    return defaults_->stringForKey(kBillingPlan);
}
void User::setBillingPlan(const std::optional<std::string>& value) {
    setOptionalText(kBillingPlan, value);
}
std::string User::paymentGateway() const {
    return textOrEmpty(kPaymentGateway);
}
void User::setPaymentGateway(const std::optional<std::string>& value) {
    setOptionalText(kPaymentGateway, value);
}
std::string User::signUpDate() const {
    return textOrEmpty(kSignUpDate);
}
void User::setSignUpDate(const std::optional<std::string>& value) {
    setOptionalText(kSignUpDate, value);
}
std::optional<std::string> User::expiryDate() const {
    return defaults_->stringForKey(kExpiryDate);
}
void User::setExpiryDate(const std::optional<std::string>& value) {
    setOptionalText(kExpiryDate, value);
}
std::string User::expiryReason() const {
    return textOrEmpty(kExpiryReason);
}
void User::setExpiryReason(const std::optional<std::string>& value) {
    setOptionalText(kExpiryReason, value);
}
bool User::trial() const {
    return defaults_->boolForKey(kTrial);
}
void User::setTrial(bool value) {
    (void)defaults_->set(kTrial, value);
}
bool User::passwordManager() const {
    return defaults_->boolForKey(kPasswordManager);
}
std::int64_t User::unreadNotificationCount() const {
    return defaults_->integerForKey(kUnreadNotificationCount);
}
void User::setUnreadNotificationCount(std::int64_t value) {
    (void)defaults_->set(kUnreadNotificationCount, value);
}
// signOut sets this back to true, so a false lasts no longer than the account's session.
void User::setReadNotificationsFromFirestoreCache(bool value) {
    (void)defaults_->set(kReadFromFirestoreCache, value);
}
std::optional<std::string> User::supportTicketNo() const {
    return defaults_->stringForKey(kSupportTicketNo);
}
void User::setSupportTicketNo(const std::optional<std::string>& value) {
    setOptionalText(kSupportTicketNo, value);
}

// The bundle's "Application Bundle identifier" text is preferred, then its bundleIdentifier(),
// then an empty prefix. With "com.example.app" and an item "token" the key is
// "com.example.app.token"; without a bundle it is ".token". Reading, writing and removing all
// build the key here, so a changed identifier leaves earlier items out of reach.
std::string User::keychainItemKey(const std::string& name) const {
    std::string identifier;
    if (bundle_) {
        identifier = bundle_->string("Application Bundle identifier")
                         .value_or(bundle_->bundleIdentifier().value_or(""));
    }
    return identifier + "." + name;
}

// A failed keychain read and an absent item both come back as no value, so a caller can't conclude
// from an empty result that nothing is stored.
std::optional<std::string> User::keychainText(const char* name) const {
    auto value = keychain_->getString(keychainItemKey(name));
    return value ? value.value() : std::nullopt;
}

std::optional<std::string> User::vpnPassword() const {
    return keychainText(kVpnPasswordItem);
}
// Hands the keychain's result to the caller, unlike the setters for the defaults, which drop
// theirs. Ignoring it would hide that the password was not saved.
qox::Status User::setVpnPassword(const std::string& password) {
    return keychain_->set(keychainItemKey(kVpnPasswordItem), password);
}
std::optional<std::string> User::loginPassword() const {
    return keychainText(kLoginPasswordItem);
}
std::optional<std::string> User::firestoreToken() const {
    return keychainText(kFirestoreTokenItem);
}

// The returned status covers only the write of the defaults; keychain removals that fail are not
// reported. An error therefore means the account may still be on disk, although removal of the
// secrets has been attempted.
qox::Status User::signOut() {
    // Has to be read before the block below, which sets the stored choice back to true. Read
    // afterwards, it would keep the login name and password even for a user who had switched the
    // setting off.
    const bool keepLogin = rememberMe();
    // The account's record goes first, in one durable write that reaches the store's last good
    // copy too: until it is on disk a start finds the account whole, after it a start finds it
    // signed out and clears the secrets left (the tokens go last, after these).
    qox::Status forgotten = defaults_->performForgetting([this, keepLogin] {
        (void)defaults_->removeObject(kUserVpnUsernameKey);
        if (!keepLogin) (void)defaults_->removeObject(kLoginUsername);
        (void)defaults_->set(kRememberMe, true);
        (void)defaults_->removeObject(std::to_string(clientId()) + ".vpnAccounts");
        (void)defaults_->removeObject(kApiToken);
        (void)defaults_->set(kClientId, 0);
        (void)defaults_->removeObject(kUuid);
        (void)defaults_->removeObject(kEmail);
        (void)defaults_->set(kBillingCycle, "");
        (void)defaults_->removeObject(kBillingPlan);
        (void)defaults_->set(kPaymentGateway, "");
        (void)defaults_->set(kRecurringGateway, false);
        (void)defaults_->set(kAutoRecurring, 2);
        (void)defaults_->removeObject(kSignUpDate);
        (void)defaults_->removeObject(kExpiryDate);
        (void)defaults_->set(kExpiryReason, "");
        (void)defaults_->set(kGracePeriodExpiry, "");
        (void)defaults_->set(kGraceDaysRemaining, 0);
        (void)defaults_->set(kGracePeriod, false);
        (void)defaults_->set(kStatus, rawValue(Status::Unknown));
        (void)defaults_->set(kClientType, "");
        (void)defaults_->removeObject(kActiveAddons);
        // Written directly: sign-out leaves "loggedInTime" as it was.
        (void)defaults_->set(kLoggedIn, false);
        // Posted while the block is still running. The account fields above are already reset at
        // this point, but the login method, the unread count, the migration flags and the
        // dedicated-IP record follow only after it, so an observer should not rely on those here.
        postLoggedInChanged(false);
        (void)defaults_->set(kReadFromFirestoreCache, true);
        (void)defaults_->removeObject(kLoginMethod);
        (void)defaults_->set(kUnreadNotificationCount, 0);
        (void)defaults_->set(kNotMigratedToFA, true);
        (void)defaults_->set(kNotMigratedToEmail, true);
        // The dedicated-IP record is cleared to the stored form of "no record" (JSON null).
        setEncoded<nlohmann::json>(*defaults_, std::nullopt, kDedicatedIPDetail);
    });
    // A failed write is logged but does not end the sign-out: the secrets are still removed below,
    // and the caller gets the error at the end.
    if (!forgotten) {
        platform::Log::warning(
            "User", "The sign-out could not be saved (" + forgotten.error().localizedDescription +
                        "): the settings file still holds the account until a write "
                        "succeeds; the next start signs it out first");
    }
    // Passes on the same choice that decided about the login name, so name and password are kept
    // or dropped together.
    removeSecrets(keepLogin);
    return forgotten;
}

// The VPN password and the Firestore token go in either case; only the login password depends on
// the argument. Each removal ignores its result, so one that reports an error does not stop the
// next.
void User::removeSecrets(bool keepLoginPassword) {
    (void)keychain_->remove(keychainItemKey(kVpnPasswordItem));
    if (!keepLoginPassword) (void)keychain_->remove(keychainItemKey(kLoginPasswordItem));
    (void)keychain_->remove(keychainItemKey(kFirestoreTokenItem));
}

}  // namespace qox::core
