#pragma once

#include "engine/connection_event_properties.h"
#include "engine/engine.h"
#include "sdk/connection_manager_delegate.h"
#include "sdk/system_extension_manager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qox::engine {

// What the SDK calls back: turns its reports into the application's connection states,
// analytics events, recents, kill-switch actions and automatic reconnects. Everything runs
// synchronously on the thread of the SDK's call; so do the notifications it posts.
class StateListener : public sdk::ConnectionManagerDelegate,
                      public sdk::SystemExtensionManagerDelegate {
  public:
    using StateChanged = std::function<void(int status)>;
    using PacketsTransmitted =
        std::function<void(std::optional<std::uint64_t>, std::optional<std::uint64_t>)>;

    // `services` are those of the set-up; the listener builds engines over them on the spot.
    explicit StateListener(Engine::Services services);

    std::shared_ptr<core::AppPreferences> appPreference;
    std::shared_ptr<core::EventTracker> eventTracker;
    std::shared_ptr<core::PreservedPreferences> preservedPreferences;
    std::atomic<bool> publicIpAddressUpdated{false};
    // The Connecting rule, and the traffic totals.
    StateChanged stateChanged;
    PacketsTransmitted packetsTransmitted;

    std::string selectedProtocolName() const;

    // The SDK's connection-manager reports.
    void didInitialize(sdk::ConnectionManager& manager) override;
    void didConnect(const std::optional<sdk::ConnectionDetails>& details) override;
    void didDisconnect(const std::optional<sdk::ConnectionDetails>& details) override;
    void didReceiveConnectedLocation(const std::optional<sdk::Location>& location,
                                     const std::optional<Error>& error) override;
    void didFailToAccessInternet(const std::string& object,
                                 const std::optional<sdk::ConnectionDetails>& details) override;
    void didRedial(const std::optional<sdk::ConnectionDetails>& details,
                   const std::optional<Error>& error) override;
    void didReceiveDialError(const std::optional<Error>& error,
                             const std::optional<sdk::ConnectionDetails>& details) override;

    // The system-extension manager's reports.
    void extensionNeedsUserApproval(const std::string& bundleId) override;
    void extensionRequestFailed(const std::string& bundleId, const Error& error) override;
    void extensionRequestCompleted(const std::string& bundleId,
                                   sdk::ExtensionRequestResult result) override;

    // The state posts.
    void postState(EngineConnectionState state, const sdk::ConnectionDetails& details);
    void postConnected(const sdk::ConnectionDetails& details);
    void postUnableToBrowse(const sdk::ConnectionDetails& details);
    void postDisconnected(const sdk::ConnectionDetails& details);
    void postCancelled();
    void postConnecting();
    void postRedialing(std::shared_ptr<const core::AppError> error, const nlohmann::json& userInfo);
    void postUnableToConnect(std::shared_ptr<const core::AppError> error,
                             const nlohmann::json& userInfo);
    // The traffic handler.
    void postTransmittedPackets(std::optional<std::uint64_t> bitsIn,
                                std::optional<std::uint64_t> bitsOut);
    // The delayed work of a connected location: the firewall for its address, tried again
    // while it fails (KillSwitchLoader). Dropped when a disable was asked for after
    // `disableMark` (the firewall manager's); `ticket` is the runtime's pending enable.
    void enableKillSwitch(const std::optional<sdk::Location>& location, std::uint64_t disableMark,
                          std::uint64_t ticket);

  private:
    enum class Extension { OpenVPN, WireGuard, Other };
    Extension extensionOf(const std::string& bundleId) const;
    // The install status stored for the bundle's extension; other bundles are only logged.
    void storeExtensionStatus(const std::string& bundleId, std::uint8_t status);
    bool isReachable() const;
    void post(ConnectionInfo info, nlohmann::json userInfo = nullptr);
    ConnectionInfo bareInfo(EngineConnectionState state) const;
    // A state with what the SDK tells of the connection.
    ConnectionInfo detailedInfo(EngineConnectionState state,
                                const sdk::ConnectionDetails& details) const;
    // The last connection as stored, or the record a connection without one gets.
    catalogue::LastConnection storedOrDefaultLastConnection() const;
    std::shared_ptr<const core::AppError> appError(const std::optional<Error>& error) const;

    // The set-up's services; the runtime is held weakly (it holds this listener).
    Engine::Services services() const;
    std::shared_ptr<EngineRuntime> runtime() const;

    Engine::Services services_;
    std::weak_ptr<EngineRuntime> runtime_;
    ConnectionEventProperties properties_;
};

}  // namespace qox::engine
