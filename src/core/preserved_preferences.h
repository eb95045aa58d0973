#pragma once

#include "core/app_preferences.h"
#include "core/personalize_server.h"
#include "core/user.h"
#include "core/user_defaults_records.h"
#include "platform/error.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qox::core {

// The settings of one VPN account. Each key is "<VPN user name>.<setting>" (".<setting>" with no
// user name), so selecting another account switches the whole set at the next access; the
// account list is kept per customer ("<clientId>.vpnAccounts"). Nothing is cached.
//
// Locations and VPN accounts belong to later layers: their accessors are member templates over
// the record type, stored in the record form of the defaults.
class PreservedPreferences {
  public:
    enum class VPNProtocol : std::int64_t { IPSec = 0, IKEv2 = 1, TCP = 2, UDP = 3, WireGuard = 4 };
    static const std::vector<VPNProtocol>& allProtocols();
    static std::optional<VPNProtocol> protocolFromRaw(std::int64_t raw);
    static std::string sdkName(VPNProtocol protocol);  // "IPSEC", "IKEV", "TCP", "UDP", "WireGuard"
    static std::string title(VPNProtocol protocol);  // "IPSec", "IKEv2", "TCP", "UDP", "WireGuard"
    // Exact, case-sensitive matches only.
    static std::optional<VPNProtocol> protocolFromSdkName(const std::optional<std::string>& name);
    static std::optional<VPNProtocol> protocolFromTitle(const std::string& title);

    enum class AutoConnectVia { AutoSelect, Recommended, LastConnected, Location };
    static std::string rawValue(AutoConnectVia via);
    static std::optional<AutoConnectVia> autoConnectViaFromRaw(const std::string& raw);
    static std::string titleKey(AutoConnectVia via);
    static std::string title(AutoConnectVia via);                   // looked up at every call
    static const std::vector<std::string>& allAutoConnectTitles();  // computed once per process
    // AutoSelect when no title matches (and for the title AutoSelect shares with Recommended).
    static AutoConnectVia autoConnectViaFromTitle(const std::string& title);

    enum class TestGroup { GroupA, GroupB };
    static std::string rawValue(TestGroup group);

    // The settings reset() clears, as names below the user-name prefix.
    static std::span<const char* const> resetSettingNames();

    static constexpr const char* kPreferencesRefreshed = "PreferencesRefreshed";
    static constexpr const char* kPasswordChanged = "PasswordChanged";
    static constexpr const char* kAutomaticProtocolChanged = "AutomaticProtocolChanged";
    static constexpr const char* kDedicatedIpUpdated = "DedicatedIpUpdated";
    static constexpr const char* kRecentsUpdated = "RecentsUpdated";  // the catalogue's name

    // The UI installs what turns the application dark after a reset; it runs on the main queue.
    static void setDarkAppearanceHandler(std::function<void()> handler);

    // `userPreference` gives the VPN user name and client id that form the keys.
    PreservedPreferences(
        std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<User> userPreference,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // "<VPN user name>.<name>" and "<clientId>.vpnAccounts".
    std::string key(const std::string& name) const;
    std::string accountListKey() const;

    template <typename Server>
    std::vector<Server> recents() const {
        return *sharedRecents<Server>();
    }
    // The stored list itself, shared by its readers until it changes.
    template <typename Server>
    std::shared_ptr<const std::vector<Server>> sharedRecents() const {
        return sharedDecodedArray<Server>(*defaults_, key("recents"));
    }
    // Posts "RecentsUpdated" with the new list (a std::vector<Server>) as object.
    template <typename Server>
    void setRecents(const std::vector<Server>& servers) {
        setEncodedArrayKeepingDecoded(*defaults_, servers, key("recents"));
        center_.post(kRecentsUpdated, std::any(servers));
    }
    template <typename Server>
    void setCountries(const std::vector<Server>& servers) {
        setEncodedArray(*defaults_, std::optional(servers), key("countries"));
    }
    template <typename Server>
    std::vector<Server> favorites() const {
        return *sharedFavorites<Server>();
    }
    template <typename Server>
    std::shared_ptr<const std::vector<Server>> sharedFavorites() const {
        return sharedDecodedArray<Server>(*defaults_, key("favorites"));
    }
    template <typename Server>
    void setFavorites(const std::vector<Server>& servers) {
        setEncodedArrayKeepingDecoded(*defaults_, servers, key("favorites"));
    }
    template <typename Account>
    std::vector<Account> vpnAccounts() const {
        return decodedArray<Account>(*defaults_, accountListKey()).value_or(std::vector<Account>{});
    }
    template <typename Account>
    void setVpnAccounts(const std::vector<Account>& accounts) {
        setEncodedArray(*defaults_, std::optional(accounts), accountListKey());
    }

    bool allowVPNNotifications() const;  // default-true
    void setAllowVPNNotifications(bool value);
    bool enablePing() const;
    void setEnablePing(bool value);
    void setIsFromDetail(bool value);
    bool isInstallNow() const;
    void setIsInstallNow(bool value);
    std::optional<platform::UserDefaults::Date> pingedAt() const;
    void setPingedAt(const std::optional<platform::UserDefaults::Date>& date);  // none removes
    bool launchOnStartUp() const;                                               // default-true
    void setLaunchOnStartUp(bool value);
    void setIsAlreadyShownDetailScreen(bool value);
    bool reconnectOnLaunch() const;
    void setReconnectOnLaunch(bool value);
    bool allowByPass() const;
    void setAllowByPass(bool value);
    bool allowStreaming() const;
    void setAllowStreaming(bool value);
    bool preventSleep() const;
    void setPreventSleep(bool value);
    bool autoConnectFromSleep() const;
    void setAutoConnectFromSleep(bool value);
    bool enablePersonaliseServer() const;
    void setEnablePersonaliseServer(bool value);
    bool automaticallyCheckForUpdate() const;  // default-true
    void setAutomaticallyCheckForUpdate(bool value);
    bool manuallyCheckForUpdate() const;
    void setManuallyCheckForUpdate(bool value);
    bool automaticProtocol() const;  // default-true
    // True first selects IPSec; both values post "AutomaticProtocolChanged".
    void setAutomaticProtocol(bool value);
    VPNProtocol selectedProtocol() const;  // IPSec unless an integer 0...4 is stored
    void setSelectedProtocol(VPNProtocol protocol);
    VPNProtocol dialedProtocol() const;
    void setDialedProtocol(VPNProtocol protocol);
    // True exactly once per account: the first read stores "FALSE".
    bool firstLogin() const;
    // The stored group, or a fresh even draw that is stored.
    TestGroup userTestGroup() const;
    bool desiredOutcomeAchieved() const;
    void setDesiredOutcomeAchieved(bool value);
    bool ratedOnStore() const;
    void setRatedOnStore(bool value);
    bool referredAFriend() const;
    void setReferredAFriend(bool value);
    // The stored value; true (stored) when nothing is stored yet.
    bool autoReconnectOnConnectionDrop() const;
    void setAutoReconnectOnConnectionDrop(bool value);
    bool onDemandRulesEnabled() const;
    std::optional<std::vector<std::string>> connectOnDemandMatchDomains() const;
    bool enableIKS() const;
    void setEnableIKS(bool value);

    template <typename Server>
    std::optional<Server> autoConnectServer() const {
        return decoded<Server>(*defaults_, key("autoConnectServer"));
    }
    template <typename Server>
    void setAutoConnectServer(const std::optional<Server>& server) {
        setEncoded(*defaults_, server, key("autoConnectServer"));
    }

    AutoConnectVia autoConnectVia() const;  // AutoSelect unless a raw value is stored
    void setAutoConnectVia(AutoConnectVia via);
    bool passwordChanged() const;
    // Posts "PasswordChanged" with the Bool as object.
    void setPasswordChanged(bool value);
    bool allowTrackerBlocker() const;
    void setAllowTrackerBlocker(bool value);
    bool allowAdBlocker() const;
    void setAllowAdBlocker(bool value);

    // Nothing when absent or not a well-formed map; writing none stores an empty map.
    std::optional<PersonalizedServerMap> personalizeServer() const;
    void setPersonalizeServer(const std::optional<PersonalizedServerMap>& map);

    template <typename Server>
    std::optional<Server> dedicatedServer() const {
        return decoded<Server>(*defaults_, key("dedicatedServer"));
    }
    // Posts "DedicatedIpUpdated" with the server (a Server) or with no object.
    template <typename Server>
    void setDedicatedServer(const std::optional<Server>& server) {
        setEncoded(*defaults_, server, key("dedicatedServer"));
        center_.post(kDedicatedIpUpdated, server ? std::any(*server) : std::any());
    }
    // Kept as {"domain", "code", "localizedDescription"}; none removes the key.
    void setDedicatedIpApiError(const std::optional<Error>& error);

    bool isB2C() const;  // default-true
    void setReferralLink(const std::string& link);
    bool connectToFallback() const;  // default-true
    void setConnectToFallback(bool value);

    // True unless the selected protocol needs no extension or its extension's status is 1.
    bool isSystemExtensionMissing() const;
    // Identifiers of the liked/disliked servers of `code`, joined with ",".
    std::string dislikedServers(const std::optional<std::string>& code) const;
    std::string likedServers(const std::optional<std::string>& code) const;

    // Clears the account's settings (not its history, flags or account list), unfavourites the
    // recommended location, turns the appearance dark on the main queue and posts
    // "PreferencesRefreshed". Does nothing without a VPN user name. Server is the location
    // record type; it needs a Bool member `favorite`.
    template <typename Server>
    void reset() {
        // One durable write for the whole reset, the store's last good copy included (cleared
        // settings never come back from it); observers run after it is on disk.
        std::optional<Server> server;
        bool cleared = false;
        (void)defaults_->performForgetting([&] {
            cleared = removeAccountSettings();
            if (!cleared) {
                return;
            }
            server = decoded<Server>(*defaults_, AppPreferences::kRecommendedServerKey);
            if (server) {
                server->favorite = false;
            }
            setEncoded(*defaults_, server, AppPreferences::kRecommendedServerKey);
        });
        if (!cleared) {
            return;
        }
        center_.post(AppPreferences::kEngineRecommendedServerUpdated,
                     server ? std::any(*server) : std::any());
        finishReset();
    }

  private:
    bool readBool(const std::string& name) const;
    void writeBool(const std::string& name, bool value);
    bool defaultTrueBool(const std::string& name) const;
    VPNProtocol readProtocol(const std::string& name) const;
    std::string joinedServers(const std::optional<std::string>& code, bool liked) const;
    bool removeAccountSettings();
    void finishReset();

    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<User> userPreference_;
    // Setters also run on the SDK's threads, which may outlive the center.
    platform::NotificationCenter::Poster center_;
};

}  // namespace qox::core
