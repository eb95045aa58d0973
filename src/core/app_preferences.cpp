/*
 * Gives typed access to the application's settings, kept in the user defaults, and to its API
 * access tokens, kept in the keychain. The getters read the store on each call, so no preference
 * value is cached in the object. Several supply a fallback when nothing usable is stored, taken
 * from the bundle where it has one. Setters taking an optional text remove the key when given
 * nothing. Writes to the defaults discard their result, while token writes return a status;
 * setting an extension status also posts a notification.
 */
#include "core/app_preferences.h"

#include "core/localizer.h"

#include <utility>

namespace qox::core {
namespace {

// These strings are the names the values are stored under. Changing one, even to correct its
// spelling, leaves values saved under the old name unread.
constexpr const char* kUpdateAvailable = "AppPreference.updateAvailable";
constexpr const char* kOnGoingConnectionId = "AppPreference.onGoingConnectionId";
constexpr const char* kLastFeedbackConnectionId = "AppPreference.lastFeedbackConnectionId";
constexpr const char* kDataStoreVersion = "AppPreference.dataStoreVersion";
constexpr const char* kOpenVPNErrorCode = "AppPreference.openVPNSystemExtensionErrorCode";
constexpr const char* kWgErrorCode = "AppPreference.wgSystemExtensionErrorCode";
constexpr const char* kExcludedIdentifiers = "AppPreference.exculdedIdentifiersForSwitchServer";
constexpr const char* kAnalyticsConnectedProperties = "AppPreference.analyticsConnectedProperties";
constexpr const char* kManualDisconnectionCount = "AppPreference.manualDisconnectionCount";
constexpr const char* kHideFromDock = "AppPreference.hideFromDock";
constexpr const char* kPreferredLanguageCode = "AppPreference.preferredLanguageCode";
constexpr const char* kVersion = "AppPreference.version";
constexpr const char* kPublicIpAddress = "AppPreference.publicIpAddress";
// Has another prefix than the rest and is only read here, to form the per-user key of the install
// time.
constexpr const char* kVpnUsername = "UserPreferences.vpnUsername";

// Sets the order of allAppearanceTitles() and the order in which appearanceFromTitle() tries the
// titles. A new appearance has to be added here as well as in titleKey().
constexpr AppPreferences::Appearance kAppearances[] = {AppPreferences::Appearance::system,
                                                       AppPreferences::Appearance::light,
                                                       AppPreferences::Appearance::dark};

}  // namespace

void to_json(nlohmann::json& json, const AppPreferences::UpdateAvailable& record) {
    // The member names must match those in from_json() below, or a stored record will not read
    // back.
    json = {{"availableVersion", record.availableVersion},
            {"forcedTillVersion", record.forcedTillVersion},
            {"releaseNoteURL", record.releaseNoteURL},
            {"downloadUrl", record.downloadUrl}};
}

void from_json(const nlohmann::json& json, AppPreferences::UpdateAvailable& record) {
    // All four members are required: at() throws when one is missing and get() when it is not
    // text.
    record.availableVersion = json.at("availableVersion").get<std::string>();
    record.forcedTillVersion = json.at("forcedTillVersion").get<std::string>();
    record.releaseNoteURL = json.at("releaseNoteURL").get<std::string>();
    record.downloadUrl = json.at("downloadUrl").get<std::string>();
}

std::string AppPreferences::titleKey(Appearance appearance) {
    switch (appearance) {
        case Appearance::system:
            return "appearance.system.default";
        case Appearance::light:
            return "appearance.light";
        case Appearance::dark:
            return "appearance.dark";
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

std::string AppPreferences::title(Appearance appearance) {
    return localizedString(titleKey(appearance));
}

AppPreferences::Appearance AppPreferences::appearanceFromTitle(const std::string& text) {
    for (Appearance appearance : kAppearances) {
        // Compares with the localized title, not with the string key or the enumerator's name.
        // Text equal to no title ends in the dark default below.
        if (title(appearance) == text) {
            return appearance;
        }
    }
    return Appearance::dark;
}

const std::vector<std::string>& AppPreferences::allAppearanceTitles() {
    // Filled once, on the first call, and kept for the rest of the program, so the returned
    // reference stays valid.
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> list;
        for (Appearance appearance : kAppearances) {
            list.push_back(title(appearance));
        }
        return list;
    }();
    return titles;
}

// The defaults and the keychain are used unchecked and must be set. The bundle, the configuration
// and the release note function may be empty; each is tested before use.
AppPreferences::AppPreferences(std::shared_ptr<platform::UserDefaults> defaults,
                               std::shared_ptr<platform::Keychain> keychain,
                               platform::NotificationCenter& center,
                               std::shared_ptr<const platform::Bundle> bundle,
                               std::shared_ptr<const platform::DeploymentConfig> config,
                               std::function<std::string()> releaseNoteLink)
    : defaults_(std::move(defaults)),
      keychain_(std::move(keychain)),
      center_(center),
      bundle_(std::move(bundle)),
      config_(std::move(config)),
      releaseNoteLink_(std::move(releaseNoteLink)) {}

std::optional<std::string> AppPreferences::optionalText(const char* key) const {
    return defaults_->stringForKey(key);
}

void AppPreferences::setOptionalText(const char* key, const std::optional<std::string>& value) {
    // An empty string is a value and gets stored; only an absent one removes the key.
    if (value) {
        (void)defaults_->set(key, *value);
    } else {
        (void)defaults_->removeObject(key);
    }
}

AppPreferences::UpdateAvailable AppPreferences::updateAvailable() const {
    if (auto stored = decoded<UpdateAvailable>(*defaults_, kUpdateAvailable)) {
        return *stored;
    }
    // Without a readable stored record the running version stands in for both versions: running
    // 4.2 gives 4.2 as available and as forced, with an empty download address. Without a bundle
    // both are empty.
    const std::string running = bundle_ ? bundle_->shortVersion().value_or("") : "";
    return UpdateAvailable{running, running, releaseNoteLink_ ? releaseNoteLink_() : "", ""};
}

void AppPreferences::setUpdateAvailable(const std::optional<UpdateAvailable>& record) {
    setEncoded(*defaults_, record, kUpdateAvailable);
}

std::optional<std::string> AppPreferences::lastFeedbackConnectionId() const {
    return optionalText(kLastFeedbackConnectionId);
}
void AppPreferences::setLastFeedbackConnectionId(const std::optional<std::string>& value) {
    setOptionalText(kLastFeedbackConnectionId, value);
}
std::optional<std::string> AppPreferences::onGoingConnectionId() const {
    return optionalText(kOnGoingConnectionId);
}
void AppPreferences::setOnGoingConnectionId(const std::optional<std::string>& value) {
    setOptionalText(kOnGoingConnectionId, value);
}

std::optional<platform::UserDefaults::Date> AppPreferences::appInstallTime() const {
    // The key starts with the VPN user name, so each user has a separate install time: "u1" reads
    // "u1.appInstallTime". With no stored name the key is just ".appInstallTime".
    const std::string name = defaults_->stringForKey(kVpnUsername).value_or("");
    return defaults_->dateForKey(name + ".appInstallTime");
}

std::int64_t AppPreferences::dataStoreVersion() const {
    const std::int64_t stored = defaults_->integerForKey(kDataStoreVersion);
    std::int64_t bundled = 0;
    if (bundle_) {
        // Only a JSON integer counts; a version written as text in the bundle leaves 0.
        if (auto value = bundle_->object("Data Store Version");
            value && value->is_number_integer()) {
            bundled = value->get<std::int64_t>();
        }
    }
    // A 0 counts as not set. This getter then writes the bundled number, so the first read fixes
    // the version: once 3 is stored, a bundle that says 4 still yields 3 until
    // setDataStoreVersion() is called. If the bundle gives 0 too, the next read tries again.
    if (stored == 0) {
        (void)defaults_->set(kDataStoreVersion, bundled);
        return bundled;
    }
    return stored;
}

void AppPreferences::setDataStoreVersion(std::int64_t value) {
    (void)defaults_->set(kDataStoreVersion, value);
}

AppPreferences::Appearance AppPreferences::appearance() const {
    const std::int64_t raw = defaults_->integerForKey(kAppearanceKey);
    // The range is checked before the cast, so a stray stored number such as 7 never becomes an
    // Appearance.
    if (raw >= 0 && raw <= 2) {
        return static_cast<Appearance>(raw);
    }
    return appearanceFromTitle("light");
}

// The enumerator's number is what gets stored, so renumbering Appearance would change the meaning
// of saved choices.
void AppPreferences::setAppearance(Appearance appearance) {
    (void)defaults_->set(kAppearanceKey, static_cast<std::int64_t>(appearance));
}

std::string AppPreferences::apiAccessTokenItemKey(const std::string& scope) const {
    // The release code keeps the tokens of different releases apart: code "BETA" and scope "x"
    // give "BETA_API_x". "PRODUCTION" stands in when there is no bundle or it has no such entry.
    // The get, set and remove calls share this key, so a change to its form makes tokens already
    // stored unreachable.
    std::string releaseCode = "PRODUCTION";
    if (bundle_) {
        releaseCode = bundle_->string("Release Code").value_or(releaseCode);
    }
    return releaseCode + "_API_" + scope;
}

std::string AppPreferences::apiAccessToken(const std::string& scope) const {
    auto token = keychain_->getString(apiAccessTokenItemKey(scope));
    // A failed keychain read and a missing item both come back as an empty string, so callers
    // cannot tell them apart.
    return token && token.value() ? *token.value() : std::string();
}

qox::Status AppPreferences::setApiAccessToken(const std::string& scope, const std::string& token) {
    return keychain_->set(apiAccessTokenItemKey(scope), token);
}

qox::Status AppPreferences::removeApiAccessToken(const std::string& scope) {
    return keychain_->remove(apiAccessTokenItemKey(scope));
}

void AppPreferences::setExtensionStatus(const char* key, std::uint8_t status) {
    (void)defaults_->set(key, static_cast<std::int64_t>(status));
    // Posted after the value is stored, so an observer that reads the status back sees the new
    // one. The payload is true for status 1 alone; 0 and 2 both send false. Both extensions use
    // this same notification and the payload does not say which one changed.
    center_.post(kExtensionStatusChanged, std::any(status == 1));
}

std::int64_t AppPreferences::openVPNSystemExtensionStatus() const {
    return defaults_->integerForKey(kOpenVPNSystemExtensionStatusKey);
}
void AppPreferences::setOpenVPNSystemExtensionStatus(std::uint8_t status) {
    setExtensionStatus(kOpenVPNSystemExtensionStatusKey, status);
}
std::int64_t AppPreferences::wgSystemExtensionStatus() const {
    return defaults_->integerForKey(kWgSystemExtensionStatusKey);
}
void AppPreferences::setWgSystemExtensionStatus(std::uint8_t status) {
    setExtensionStatus(kWgSystemExtensionStatusKey, status);
}
std::int64_t AppPreferences::openVPNSystemExtensionErrorCode() const {
    return defaults_->integerForKey(kOpenVPNErrorCode);
}
// Unlike the status setters this posts nothing. A code written before the status is already in
// place when the status notification goes out.
void AppPreferences::setOpenVPNSystemExtensionErrorCode(std::int64_t code) {
    (void)defaults_->set(kOpenVPNErrorCode, code);
}
std::int64_t AppPreferences::wgSystemExtensionErrorCode() const {
    return defaults_->integerForKey(kWgErrorCode);
}
void AppPreferences::setWgSystemExtensionErrorCode(std::int64_t code) {
    (void)defaults_->set(kWgErrorCode, code);
}

std::pair<std::string, std::string> AppPreferences::defaultDomainHosts() const {
    // Without a configuration both hosts are empty strings; otherwise the authentication host
    // comes first and the API host second.
    if (!config_) {
        return {};
    }
    return {config_->value(platform::DeploymentConfig::kAuthHost),
            config_->value(platform::DeploymentConfig::kApiHost)};
}

std::optional<std::vector<std::string>> AppPreferences::exculdedIdentifiersForSwitchServer() const {
    auto array = defaults_->arrayForKey(kExcludedIdentifiers);
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> identifiers;
    for (const auto& element : *array) {
        // One element that is not text rejects the whole list: ["a", 5] gives nothing rather than
        // ["a"]. A stored empty array still gives an empty list, which differs from nothing.
        if (!element.is_string()) {
            return std::nullopt;
        }
        identifiers.push_back(element.get<std::string>());
    }
    return identifiers;
}

void AppPreferences::setExculdedIdentifiersForSwitchServer(
    const std::optional<std::vector<std::string>>& identifiers) {
    // An empty list is stored as an empty array; only an absent one removes the key.
    if (identifiers) {
        (void)defaults_->set(kExcludedIdentifiers, nlohmann::json(*identifiers));
    } else {
        (void)defaults_->removeObject(kExcludedIdentifiers);
    }
}

std::optional<nlohmann::json> AppPreferences::analyticsConnectedProperties() const {
    return defaults_->dictionaryForKey(kAnalyticsConnectedProperties);
}

void AppPreferences::setAnalyticsConnectedProperties(
    const std::optional<nlohmann::json>& properties) {
    // Only a JSON object is stored, matching the dictionary read in the getter. An array, a number
    // or JSON null removes the earlier value, just as passing nothing does.
    if (properties && properties->is_object()) {
        (void)defaults_->set(kAnalyticsConnectedProperties, *properties);
    } else {
        (void)defaults_->removeObject(kAnalyticsConnectedProperties);
    }
}

std::int64_t AppPreferences::manualDisconnectionCount() const {
    return defaults_->integerForKey(kManualDisconnectionCount);
}
// Replaces the stored count. Counting up takes a read and a write by the caller, so two callers
// doing it at once could lose a step.
void AppPreferences::setManualDisconnectionCount(std::int64_t value) {
    (void)defaults_->set(kManualDisconnectionCount, value);
}
bool AppPreferences::hideFromDock() const {
    return defaults_->boolForKey(kHideFromDock);
}
void AppPreferences::setHideFromDock(bool value) {
    (void)defaults_->set(kHideFromDock, value);
}
std::optional<std::string> AppPreferences::preferredLanguageCode() const {
    return optionalText(kPreferredLanguageCode);
}
void AppPreferences::setPreferredLanguageCode(const std::optional<std::string>& code) {
    setOptionalText(kPreferredLanguageCode, code);
}
std::optional<std::string> AppPreferences::version() const {
    return optionalText(kVersion);
}
void AppPreferences::setVersion(const std::optional<std::string>& value) {
    setOptionalText(kVersion, value);
}
std::optional<std::string> AppPreferences::publicIpAddress() const {
    return optionalText(kPublicIpAddress);
}
// Passing nothing forgets the stored address, after which the getter returns nothing rather than
// the last known one.
void AppPreferences::setPublicIpAddress(const std::optional<std::string>& value) {
    setOptionalText(kPublicIpAddress, value);
}

}  // namespace qox::core
