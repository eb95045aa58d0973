#pragma once

#include "core/last_connection.h"
#include "core/user_defaults_records.h"
#include "platform/bundle.h"
#include "platform/deployment_config.h"
#include "platform/keychain.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::core {

// Application-wide settings that belong to no account: every property is one "AppPreference."
// key of the defaults; the API access tokens are keychain items (prefix "AppPreferences").
// Records whose types belong to later layers (locations, country records, the API host pair)
// are read and written through the member templates, in the record form of the defaults.
class AppPreferences {
  public:
    static constexpr const char* kKeychainPrefix = "AppPreferences";
    static constexpr const char* kEngineRecommendedServerUpdated = "EngineRecommendedServerUpdated";
    static constexpr const char* kQoxVPNPreferences = "QoxVPNPreferences";
    static constexpr const char* kExtensionStatusChanged = "ExtensionStatusChanged";

    static constexpr const char* kRecommendedServerKey = "AppPreference.recommendedServer";
    static constexpr const char* kAppearanceKey = "AppPreference.appearance";
    static constexpr const char* kOpenVPNSystemExtensionStatusKey =
        "AppPreference.openVPNSystemExtensionStatus";
    static constexpr const char* kWgSystemExtensionStatusKey =
        "AppPreference.wgSystemExtensionStatus";

    enum class Appearance { system = 0, light = 1, dark = 2 };
    static std::string titleKey(Appearance appearance);
    // The localized title, looked up at every call.
    static std::string title(Appearance appearance);
    // The first case, in case order, whose title is exactly `title`; dark when none is.
    static Appearance appearanceFromTitle(const std::string& title);
    // Titles of system, light, dark; computed once per process.
    static const std::vector<std::string>& allAppearanceTitles();

    struct UpdateAvailable {
        std::string availableVersion;
        std::string forcedTillVersion;
        std::string releaseNoteURL;
        std::string downloadUrl;
        bool operator==(const UpdateAvailable&) const = default;
    };

    template <typename Server>
    using LastConnection = BasicLastConnection<Server>;

    // `config` supplies the built-in API host pair, `releaseNoteLink` the release-note address
    // of the default update record; either may be missing (empty texts then).
    AppPreferences(
        std::shared_ptr<platform::UserDefaults> defaults,
        std::shared_ptr<platform::Keychain> keychain,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter(),
        std::shared_ptr<const platform::Bundle> bundle = platform::Bundle::main(),
        std::shared_ptr<const platform::DeploymentConfig> config = nullptr,
        std::function<std::string()> releaseNoteLink = {});

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    const std::shared_ptr<platform::Keychain>& keychain() const { return keychain_; }

    // The stored update record, or the running version with an empty download address.
    UpdateAvailable updateAvailable() const;
    void setUpdateAvailable(const std::optional<UpdateAvailable>& record);

    std::optional<std::string> lastFeedbackConnectionId() const;
    void setLastFeedbackConnectionId(const std::optional<std::string>& value);
    std::optional<std::string> onGoingConnectionId() const;
    void setOnGoingConnectionId(const std::optional<std::string>& value);

    template <typename Server>
    std::optional<LastConnection<Server>> lastConnection() const {
        return decoded<LastConnection<Server>>(*defaults_, "AppPreference.lastConnection");
    }
    template <typename Server>
    void setLastConnection(const std::optional<LastConnection<Server>>& record) {
        setEncoded(*defaults_, record, "AppPreference.lastConnection");
    }

    // "<VPN user name>.appInstallTime"; no value unless a date is stored there.
    std::optional<platform::UserDefaults::Date> appInstallTime() const;

    // A stored 0 counts as absent: the Info.plist "Data Store Version" is stored and returned.
    std::int64_t dataStoreVersion() const;
    void setDataStoreVersion(std::int64_t value);

    Appearance appearance() const;
    void setAppearance(Appearance appearance);

    // The token under "<Release Code>_API_<scope>"; empty text when there is none.
    std::string apiAccessToken(const std::string& scope) const;
    qox::Status setApiAccessToken(const std::string& scope, const std::string& token);
    qox::Status removeApiAccessToken(const std::string& scope);
    std::string apiAccessTokenItemKey(const std::string& scope) const;

    // Setters store first, then post kExtensionStatusChanged (true when the status is 1), so an
    // observer reading the key sees the new value.
    std::int64_t openVPNSystemExtensionStatus() const;
    void setOpenVPNSystemExtensionStatus(std::uint8_t status);
    std::int64_t wgSystemExtensionStatus() const;
    void setWgSystemExtensionStatus(std::uint8_t status);
    std::int64_t openVPNSystemExtensionErrorCode() const;
    void setOpenVPNSystemExtensionErrorCode(std::int64_t code);
    std::int64_t wgSystemExtensionErrorCode() const;
    void setWgSystemExtensionErrorCode(std::int64_t code);

    // The stored API host pair, or the deployment's auth and API hosts. Domain is built from
    // {authTokenUrl, servicesUrl}.
    template <typename Domain>
    Domain activeDomain() const {
        if (auto stored = decoded<Domain>(*defaults_, "AppPreference.activeDomain")) {
            return *stored;
        }
        auto [authTokenUrl, servicesUrl] = defaultDomainHosts();
        return Domain{std::move(authTokenUrl), std::move(servicesUrl)};
    }
    std::pair<std::string, std::string> defaultDomainHosts() const;

    template <typename Server>
    std::optional<Server> recommendedServer() const {
        return decoded<Server>(*defaults_, kRecommendedServerKey);
    }
    template <typename Server>
    void setRecommendedServer(const std::optional<Server>& server) {
        setEncoded(*defaults_, server, kRecommendedServerKey);
    }
    template <typename Server>
    std::optional<Server> serverToAddInRecent() const {
        return decoded<Server>(*defaults_, "AppPreference.serverToAddInRecent");
    }
    template <typename Server>
    void setServerToAddInRecent(const std::optional<Server>& server) {
        setEncoded(*defaults_, server, "AppPreference.serverToAddInRecent");
    }
    template <typename Country>
    std::optional<std::vector<Country>> countries() const {
        return decodedArray<Country>(*defaults_, "AppPreference.countries");
    }
    template <typename Country>
    void setCountries(const std::optional<std::vector<Country>>& countries) {
        setEncodedArray(*defaults_, countries, "AppPreference.countries");
    }

    std::optional<std::vector<std::string>> exculdedIdentifiersForSwitchServer() const;
    void setExculdedIdentifiersForSwitchServer(
        const std::optional<std::vector<std::string>>& identifiers);
    std::optional<nlohmann::json> analyticsConnectedProperties() const;
    void setAnalyticsConnectedProperties(const std::optional<nlohmann::json>& properties);
    std::int64_t manualDisconnectionCount() const;
    void setManualDisconnectionCount(std::int64_t value);
    bool hideFromDock() const;
    void setHideFromDock(bool value);
    std::optional<std::string> preferredLanguageCode() const;
    void setPreferredLanguageCode(const std::optional<std::string>& code);
    std::optional<std::string> version() const;
    void setVersion(const std::optional<std::string>& value);
    std::optional<std::string> publicIpAddress() const;
    void setPublicIpAddress(const std::optional<std::string>& value);

  private:
    void setExtensionStatus(const char* key, std::uint8_t status);
    std::optional<std::string> optionalText(const char* key) const;
    void setOptionalText(const char* key, const std::optional<std::string>& value);

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Keychain> keychain_;
    // Setters also run on the SDK's threads, which may outlive the center.
    platform::NotificationCenter::Poster center_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<const platform::DeploymentConfig> config_;
    std::function<std::string()> releaseNoteLink_;
};

void to_json(nlohmann::json& json, const AppPreferences::UpdateAvailable& record);
void from_json(const nlohmann::json& json, AppPreferences::UpdateAvailable& record);

}  // namespace qox::core
