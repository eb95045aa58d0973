#pragma once

#include "api/app_manager.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "core/app_preferences.h"
#include "core/core_data_service.h"
#include "core/event_tracker.h"
#include "core/last_connection.h"
#include "core/preserved_preferences.h"
#include "core/user.h"
#include "engine/engine_records.h"
#include "engine/engine_runtime.h"
#include "engine/protocol_notice_presenter.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/timer_scheduler.h"
#include "sdk/vpn_sdk.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::core {
class BundleConfiguration;
}

namespace qox::engine {

// The values the SDK set-up hands the SDK: the deployment's key and the Info.plist identifiers.
struct SdkSettings {
    std::string secretKey;  // the deployment's "sdk_secret_key": 40 lower-case hex characters
    std::string packetTunnelIdentifier;
    std::string wireguardPacketTunnelIdentifier;
    std::string packetTunnelGroup;

    static SdkSettings from(const core::BundleConfiguration& bundle, std::string secretKey);
};

// The engine facade: the one way from the application to the VPN SDK for connecting, the
// connection properties, the recommended and connected locations and dedicated IPs. It keeps
// no state between calls: any caller builds one over the shared stores and the runtime.
class Engine : public catalogue::EngineFacade, public std::enable_shared_from_this<Engine> {
  public:
    using SelectedInterface = core::SelectedInterface;
    using ConnectVia = core::ConnectVia;
    using SelectedInterfaceScreen = core::SelectedInterfaceScreen;
    using ConnectionInitiatedBy = core::ConnectionInitiatedBy;
    using LastConnection = catalogue::LastConnection;
    using Server = catalogue::Server;
    using ConnectionInfo = engine::ConnectionInfo;
    using ConnectedInfo = engine::ConnectedInfo;
    using DataTransmission = engine::DataTransmission;
    using Completion = catalogue::EngineConnector::Completion;

    // Errors of the engine's own (refusals use the domains the alerts know).
    static constexpr const char* kErrorDomain = "Engine";
    enum ErrorCode : long {
        // The protocol notice was shown instead of a connection; no caller shows an alert.
        kProtocolNoticeShown = 1,
        // The SDK failed the request without saying why.
        kSdkGaveNoError = 2,
    };

    struct Services {
        std::shared_ptr<sdk::VpnSdk> sdk;
        std::shared_ptr<EngineRuntime> runtime;
        std::shared_ptr<catalogue::EngineDataFetcher> engineDataFetcher;  // recents
        std::shared_ptr<core::User> user;
        std::shared_ptr<core::AppPreferences> appPreference;
        std::shared_ptr<core::EventTracker> eventTracker;
        std::shared_ptr<core::PreservedPreferences> preservedPreferences;
        // The request layer's reachability; none counts as reachable.
        std::shared_ptr<platform::Reachability> reachability;
        std::shared_ptr<api::AppManager> appManager;       // none: the disconnect notes nothing
        std::shared_ptr<core::CoreDataService> coreData;   // the stored error descriptions
        std::shared_ptr<const platform::Clock> clock;      // connection identifiers
        std::shared_ptr<platform::TimerScheduler> timers;  // the kill-switch delay
        std::shared_ptr<ProtocolNoticePresenter> protocolNotice;  // none: logged
        SdkSettings settings;
        // A poster: the SDK answers on its own threads, possibly after the center is gone.
        platform::NotificationCenter::Poster center = platform::NotificationCenter::defaultCenter();
    };

    explicit Engine(Services services);

    const Services& services() const { return services_; }
    // The SDK's connection manager; none before the first set-up.
    std::shared_ptr<sdk::ConnectionManager> vpnManager() const;

    // Configures the SDK, installs a new state listener (replacing the previous one in every
    // place), excludes TCP, and sets the VPN credential when signed in or clears it when not.
    static void initializeSDK(const Services& services);

    // Connection properties (country and city targets).
    sdk::ConnectionProperties applyConnectionPreferences(
        sdk::ConnectionProperties properties, const LastConnection& lastConnection) override;
    sdk::ConnectionProperties applyConnectionPreferences(
        sdk::ConnectionProperties properties, const std::optional<LastConnection>& lastConnection);
    sdk::ProtocolRecord dedicatedIPProtocol(bool flag) const;

    // The connect routine. Every request completes exactly once, on the thread where the
    // outcome is known (the SDK's for its answers).
    void connect(sdk::ConnectionProperties properties, ConnectVia via,
                 const LastConnection& lastConnection, bool refuseIfConnected,
                 Completion completion) override;
    void connect(sdk::ConnectionProperties properties, ConnectVia via,
                 std::optional<LastConnection> lastConnection, bool refuseIfConnected,
                 Completion completion);
    void connectRecommended(sdk::ConnectionProperties properties,
                            const LastConnection& lastConnection, bool refuseIfConnected,
                            Completion completion) override;
    void connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                            const LastConnection& lastConnection, bool dedicatedProtocolFlag,
                            bool refuseIfConnected, Completion completion) override;
    // The status menu's Connect: refusals are logged, then handed on.
    void quickConnect(sdk::ConnectionProperties properties, ConnectVia via,
                      const LastConnection& lastConnection, bool refuseIfConnected,
                      Completion completion) override;
    // Asks the SDK to disconnect and notes that the VPN is no longer up.
    void disconnect();
    // A screen starts (true) or stops (false) showing traffic; while none does, the SDK takes
    // no traffic samples beyond the one each connection needs.
    void watchTraffic(bool watching);
    // The one reconnect of the app: after a drop, a button, the countdown, the network's
    // return, a wake. `attemptId` becomes the ongoing connection identifier (logged without a
    // store), the connectivity check is off for this attempt, and the SDK dials its last
    // connection again (nothing without a connection manager).
    static void reconnectAsNewAttempt(const std::shared_ptr<sdk::ConnectionManager>& manager,
                                      core::AppPreferences* preferences,
                                      const std::string& attemptId);
    void reconnectAsNewAttempt(const std::string& attemptId);
    // True once this run has handed a connection request to the SDK.
    bool connectionRequested() const;
    // Whether the kill switch's rules hold for the connection that is up (announced on change
    // as "KillSwitchHoldChanged").
    KillSwitchHold killSwitchHold() const;

    // Locations.
    ConnectionInfo connectionInfo() const;
    void refreshRecommendedLocation();
    void recommendedLocationFailed(const std::optional<Error>& error);
    // Completes on the main queue.
    void getConnectedLocation(std::function<void(Result<ConnectedInfo>)> completion);
    // Measures the stored dedicated server; nothing (no completion) when there is none.
    void pingDedicatedIP(Completion completion) override;

  private:
    void routine(sdk::ConnectionProperties properties, ConnectVia via,
                 std::optional<LastConnection> lastConnection, bool refuseIfConnected,
                 Completion completion);
    std::optional<Error> refusal(const std::optional<LastConnection>& lastConnection,
                                 bool refuseIfConnected) const;
    void showProtocolNotice() const;
    void activateExtension() const;
    bool isFavorite(const std::string& id) const;
    // Stores and announces the newest recommendation (none when there is none to be had), with
    // its favourite flag as the favourites are then, through the catalogue's ordered writes.
    void storeRecommended(std::optional<Server> record);
    void connectedLocationArrived(const std::optional<sdk::Location>& location,
                                  const std::function<void(Result<ConnectedInfo>)>& completion);
    // Rewrites the stored last connection with where the tunnel came out.
    void repairLastConnection(const sdk::Location& location);

    Services services_;
};

}  // namespace qox::engine
