#pragma once

#include "core/app_preferences.h"
#include "platform/error.h"
#include "platform/serial_queue.h"
#include "sdk/vpn_sdk.h"

#include <functional>
#include <memory>

namespace qox::kit {

// The SDK calls the screens and alerts make directly: the connection manager's status and
// controls, and the kill-switch firewall through the helper.
class VpnControls {
  public:
    static constexpr int kConnecting = 2;
    static constexpr int kConnected = 3;

    virtual ~VpnControls() = default;
    // 0 while the SDK has no connection manager.
    virtual int status() const = 0;
    virtual void cancel() = 0;
    virtual void disconnect() = 0;
    // The engine's one reconnect (a button, the countdown, the network's return, a wake):
    // `attemptId` becomes the ongoing connection identifier when there is a store, the
    // connectivity check is off for this attempt, and the SDK dials its last connection again.
    virtual void reconnectAsNewAttempt(core::AppPreferences* preferences,
                                       const std::string& attemptId) = 0;
    // Answers on the main queue.
    virtual void isHelperInstalled(std::function<void(bool)> completion) = 0;
    // The helper's yes/no query, and with a yes whether any firewall rule is loaded; false
    // when there is no helper.
    virtual void isAnyFirewallEnabled(std::function<void(bool)> completion) = 0;
    // Runs the installer off the main thread; completes on the main queue.
    virtual void installHelper(std::function<void(Result<bool>)> completion) = 0;
    // The one way the app lifts the kill-switch firewall (screens, alerts, settings, the
    // quit), the engine's helper communicator: a failure is logged; `stillOn` (main queue)
    // learns whether the helper still reports rules loaded.
    virtual void disableFirewall(std::function<void(bool stillOn)> stillOn = {}) = 0;
};

// Over the SDK stand-in.
class SdkVpnControls : public VpnControls {
  public:
    explicit SdkVpnControls(std::shared_ptr<sdk::VpnSdk> sdk);

    int status() const override;
    void cancel() override;
    void disconnect() override;
    void isHelperInstalled(std::function<void(bool)> completion) override;
    void isAnyFirewallEnabled(std::function<void(bool)> completion) override;
    void installHelper(std::function<void(Result<bool>)> completion) override;
    void disableFirewall(std::function<void(bool stillOn)> stillOn = {}) override;
    void reconnectAsNewAttempt(core::AppPreferences* preferences,
                               const std::string& attemptId) override;

  private:
    // The manager, or none (logged with the action's name).
    std::shared_ptr<sdk::ConnectionManager> manager(const char* action) const;

    std::shared_ptr<sdk::VpnSdk> sdk_;
    // The installer waits for its child process; a queue of its own keeps the GUI turning.
    std::shared_ptr<platform::SerialQueue> installQueue_;
};

}  // namespace qox::kit
