#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/server.h"
#include "platform/error.h"

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qox::launch {

// What the start-up needs of the connection engine: the SDK's status, its controls and the
// connect entries. The app binds it to the engine facade; tests to a recording fake.
class LaunchEngine {
  public:
    // The SDK's VPN status as the start-up compares it.
    static constexpr int kConnecting = 2;
    static constexpr int kConnected = 3;
    // Raw values of the engine's connection states carried by "VPNStateNotification".
    static constexpr int kStateConnected = 0;
    static constexpr int kStateDisconnected = 3;
    static constexpr int kStateUnableToConnect = 5;

    struct StateReport {
        int state = kStateDisconnected;
        bool manualDisconnection = false;
    };
    using Completion = std::function<void(const std::optional<Error>&)>;

    virtual ~LaunchEngine() = default;
    // 0 while the SDK has no connection manager.
    virtual int vpnStatus() const = 0;
    static bool isBusy(int status) { return status == kConnecting || status == kConnected; }

    // Asks the SDK to disconnect and notes that the VPN is no longer up.
    virtual void disconnect() = 0;
    // True once this run has asked the SDK for a connection.
    virtual bool connectionRequested() const = 0;
    virtual void refreshRecommendedLocation() = 0;
    // The SDK set-up: configuration, a new state listener, the VPN credential.
    virtual void initializeSDK() = 0;
    // The wake rule's re-dial as a new attempt `attemptId`: the SDK controls' one reconnect.
    virtual void reconnect(const std::string& attemptId) = 0;
    // Asks the helper to lift the kill-switch firewall; `answered` runs on the main queue once
    // the helper has answered, with false while the rules may still be loaded.
    virtual void disableFirewall(std::function<void(bool lifted)> answered) = 0;

    virtual void connectCountry(const catalogue::Server& server,
                                const catalogue::LastConnection& record, Completion completion) = 0;
    virtual void connectCity(const catalogue::Server& server,
                             const catalogue::LastConnection& record, Completion completion) = 0;
    virtual void connectDedicatedIP(std::vector<catalogue::DedicatedIPHost> hosts,
                                    const catalogue::LastConnection& record,
                                    Completion completion) = 0;
    // The smart connect of a fastest-location record, as the quick connect dials it.
    virtual void connectFastest(const catalogue::LastConnection& record, Completion completion) = 0;
    // The SDK country name of a dedicated-IP location (empty when it has none).
    virtual void saveDedicatedServer(const catalogue::Server& server,
                                     std::function<void(Result<std::string>)> completion) = 0;

    // The state notification's object read as a report; none for any other object.
    virtual std::optional<StateReport> stateReport(const std::any& object) const = 0;
};

}  // namespace qox::launch
