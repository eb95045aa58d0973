#pragma once

#include "core/app_error.h"
#include "core/last_connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qox::engine {

// The application's view of the tunnel. Disconnecting is defined but never announced.
enum class EngineConnectionState : int {
    Connected = 0,
    Connecting = 1,
    Redialing = 2,
    Disconnected = 3,
    Disconnecting = 4,
    UnableToConnect = 5,
    UnableToBrowse = 6,
};
// None for any integer outside 0...6.
std::optional<EngineConnectionState> engineConnectionStateFromRaw(int raw);

// The object of "VPNStateNotification" and the answer of Engine::connectionInfo().
struct ConnectionInfo {
    EngineConnectionState state = EngineConnectionState::Disconnected;
    // What the dashboard shows for UnableToConnect, Redialing (texts and action); none when
    // the state carries no failure, and for the kill-switch follow-up after a drop.
    std::shared_ptr<const core::AppError> error;
    std::optional<std::string> connectedTo;
    std::optional<std::string> connectedIp;
    std::optional<std::string> connectionId;
    bool cancelled = false;
    bool manualDisconnection = false;
    std::optional<std::string> connectionDns;
    std::string selectedProtocol;
    std::optional<std::string> dialedProtocol;
    std::optional<bool> quantumResistentServer;
    std::optional<bool> obfuscationEnabled;
};

// Where the tunnel came out (Engine::getConnectedLocation).
struct ConnectedInfo {
    std::optional<std::string> locationName;
    std::optional<std::string> isoCode;
    std::optional<std::string> ip;
    bool operator==(const ConnectedInfo&) const = default;
};

// The traffic of the current connection, the object of "VPNTransmittedPackets".
struct DataTransmission {
    std::uint64_t bitsIn = 0;
    std::uint64_t bitsOut = 0;
    bool operator==(const DataTransmission&) const = default;

    // (value, unit index) per direction; units 0 B, 1 KB, 2 MB, 3 GB, 4 TB, stepping by 1024.
    using Scaled = std::pair<double, int>;
    static Scaled scaled(std::uint64_t count);
    std::pair<Scaled, Scaled> scaledValues() const { return {scaled(bitsIn), scaled(bitsOut)}; }
};

// Whether the kill switch's rules hold for the connection that is up: Off when the setting is
// off or no connection asked for them; NotActive from the connection until a load
// succeeds (also while a failed load is tried again, and after the tries ran out).
enum class KillSwitchHold { Off, NotActive, Active };

// The names the engine announces on the default notification center.
namespace notification {
inline constexpr const char* kVPNStateNotification = "VPNStateNotification";
inline constexpr const char* kVPNSDKInitialized = "VPNSDKInitialized";
inline constexpr const char* kVPNTransmittedPackets = "VPNTransmittedPackets";
inline constexpr const char* kFetchIP = "FetchIP";
inline constexpr const char* kExtensionStatusChanged = "ExtensionStatusChanged";
inline constexpr const char* kEngineRecommendedServerUpdated = "EngineRecommendedServerUpdated";
// The kill switch's rules may still block the internet after the connection ended on purpose.
inline constexpr const char* kFirewallStillOn = "FirewallStillOn";
// The kill switch's hold changed; the object is the new KillSwitchHold.
inline constexpr const char* kKillSwitchHoldChanged = "KillSwitchHoldChanged";
}  // namespace notification

}  // namespace qox::engine
