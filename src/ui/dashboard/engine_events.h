#pragma once

#include "core/app_error.h"
#include "engine/engine_records.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::dashboard {

// The engine's notification names the dashboard listens to.
inline constexpr const char* kVPNStateNotification = "VPNStateNotification";
inline constexpr const char* kVPNSDKInitialized = "VPNSDKInitialized";
inline constexpr const char* kVPNTransmittedPackets = "VPNTransmittedPackets";
inline constexpr const char* kFetchIP = "FetchIP";
inline constexpr const char* kFirewallStillOn = engine::notification::kFirewallStillOn;
inline constexpr const char* kKillSwitchHoldChanged = engine::notification::kKillSwitchHoldChanged;
inline constexpr const char* kReachabilityChanged = "NetworkReachabilityChangedNotification";
inline constexpr const char* kLoggedInChanged = "UserPreferences.LoggedInChanged";
inline constexpr const char* kAccountSwitched = "VPNAccountDidChangeNotification";
inline constexpr const char* kPreferencesRefreshed = "PreferencesRefreshed";
inline constexpr const char* kAppShowController = "AppShowController";
inline constexpr const char* kRequestTroubleshoot = "RequestTroubleshootForUTC";
inline constexpr const char* kDismissTroubleshoot = "DismissTroubleshootForUTC";
inline constexpr const char* kPasswordChanged = "PasswordChanged";
inline constexpr const char* kThemeDidChange = "ThemeDidChangeNotification";

// What the screens read of a connection-state post.
struct StateEvent {
    using State = engine::EngineConnectionState;
    State state = State::Disconnected;
    std::shared_ptr<const core::AppError> error;
    bool cancelled = false;
};

// The traffic counters of a traffic post.
struct TrafficSample {
    std::uint64_t bitsIn = 0;
    std::uint64_t bitsOut = 0;
};

// Where the tunnel came out.
struct ConnectedLocation {
    std::optional<std::string> locationName;
    std::optional<std::string> isoCode;
};

// Reads the objects the engine posts. The app plugs in readers for the engine's own records;
// by default the objects are taken as the records above. A post with another object gives
// nothing and is ignored by every screen.
struct EngineEvents {
    std::function<std::optional<StateEvent>(const std::any&)> readState;
    std::function<std::optional<TrafficSample>(const std::any&)> readTraffic;

    std::optional<StateEvent> state(const std::any& object) const;
    std::optional<TrafficSample> traffic(const std::any& object) const;
};

}  // namespace qox::dashboard
