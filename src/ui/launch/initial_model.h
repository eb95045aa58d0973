#pragma once

#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "platform/error.h"
#include "platform/notification_center.h"
#include "platform/timer_scheduler.h"
#include "ui/kit/alert.h"
#include "ui/launch/launch_engine.h"
#include "ui/launch/launch_records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::launch {

// The requests the start-up sends through the account API.
class LaunchRequests {
  public:
    virtual ~LaunchRequests() = default;
    // The update check; its reply comes back as "VersionCheckApiResponded".
    virtual void checkForUpdate(bool silent) = 0;
    // The profile GET, stored by the profile model.
    virtual void refreshProfile() = 0;
    // Completes on the main queue.
    virtual void fetchDedicatedIp(const std::string& username, const std::string& uuid,
                                  std::function<void(Result<DedicatedIpResponseModel>)> done) = 0;
};

// The model behind the first screen: the start-up requests, the data-store check, the SDK-ready
// rule with the auto-connect, and the status reports that pick the screen's tab.
class InitialModel : public std::enable_shared_from_this<InitialModel> {
  public:
    static constexpr const char* kVPNSDKInitialized = "VPNSDKInitialized";
    static constexpr const char* kVPNStateNotification = "VPNStateNotification";
    static constexpr const char* kShowDashboard = "ShowDashboard";
    static constexpr const char* kVersionCheckApiResponded = "VersionCheckApiResponded";
    static constexpr const char* kVPNAccountDidChange = "VPNAccountDidChangeNotification";
    static constexpr std::chrono::seconds kAutoConnectDelay{3};

    struct Status {
        enum class Kind {
            UpdateAvailable,
            ForceUpdateAvailable,
            LoggedIn,
            LoggedOut,
            AppUptoDate,
            ForceUpdateAvailableAndConnected,
        };
        Kind kind = Kind::LoggedOut;
        // The two update kinds only.
        std::string version;
        std::string releaseNote;
        std::string downloadUrl;
        static Status of(Kind kind) {
            Status status;
            status.kind = kind;
            return status;
        }
        bool operator==(const Status&) const = default;
    };

    class Delegate {
      public:
        virtual ~Delegate() = default;
        // On the main thread.
        virtual void initialModelStatusChanged(const Status& status) = 0;
    };

    struct Services {
        std::shared_ptr<core::AppPreferences> appPreferences;
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::User> user;
        std::shared_ptr<LaunchEngine> engine;
        std::shared_ptr<LaunchRequests> requests;
        std::shared_ptr<platform::TimerScheduler> timers;
        kit::AlertContext alerts;
        std::function<void()> restoreTokens;
        std::function<void()> signOut;  // the application service's sign-out
        // A screen was dropped: the process hands its freed memory back once things settle.
        std::function<void()> settleMemory;
        std::function<void()> registerValueTransformers;
        std::string runningVersion;  // the bundle's short version
        std::int64_t bundleDataStoreVersion = 0;
        platform::NotificationCenter* center = nullptr;  // none: the default one
    };

    // Builds the model and runs its creation steps: tokens, update check, profile,
    // transformers, observers.
    static std::shared_ptr<InitialModel> create(Services services);

    // None when `available` is not newer than the running version; else whether the update is
    // mandatory: the forced-until bound is at or above the running version. An empty bound
    // (the provider names none) is never mandatory.
    static std::optional<bool> forceUpdateRequired(const std::string& availableVersion,
                                                   const std::string& forcedTillVersion,
                                                   const std::string& runningVersion);

    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    bool showDashboard() const { return showDashboard_; }

    // True when it has signed the user out because the data store changed.
    bool checkDataStoreVersion();

    // Notification handlers, public so each can be tested with its payload.
    void engineInitialzed();
    void checkForAutoConnect();
    void loggedInPreferenceChanged(const std::any& object);
    void showDashboard(const std::any& object);
    void updateApiResponded(const std::any& object);
    void engineStateDidChanged(const std::any& object);
    void vpnAccountSwitched();
    void handleDedicatedIPResponse(Result<DedicatedIpResponseModel> result);

  private:
    explicit InitialModel(Services services);
    void start();
    void addObservers();
    void connectRecommendedServer();
    void connect(const catalogue::Server& server, core::SelectedInterface interface);
    void connectFinished(const std::optional<Error>& error);
    void storeDedicatedServer(const std::string& countryName, catalogue::Server server);
    void report(const Status& status);
    platform::NotificationCenter& center() const;

    Services services_;
    Delegate* delegate_ = nullptr;
    bool showDashboard_ = false;
    std::vector<platform::NotificationCenter::ScopedObserver> observers_;
    platform::TimerHandle autoConnectTimer_;
};

}  // namespace qox::launch
