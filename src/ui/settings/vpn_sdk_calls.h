#pragma once

#include "platform/error.h"
#include "sdk/vpn_sdk.h"
#include "ui/kit/vpn_controls.h"

#include <functional>
#include <memory>

namespace qox::settings {

// The five SDK calls the settings pages make directly. Every answer comes on the main queue.
class VpnSdkCalls {
  public:
    static constexpr int kConnecting = kit::VpnControls::kConnecting;
    static constexpr int kConnected = kit::VpnControls::kConnected;

    virtual ~VpnSdkCalls() = default;
    // The connection manager's status, read at once.
    virtual int status() const = 0;
    // Whether the privileged helper answers.
    virtual void checkHelper(std::function<void(bool ready)> completion) = 0;
    // Installs the helper off the main thread; an error counts as not installed.
    virtual void installHelper(std::function<void(Result<bool>)> completion) = 0;
    // Lifts the kill-switch rules; nobody waits for the answer.
    virtual void disableFirewall() = 0;
    // Asks for both tunnel extensions; the outcome comes as "ExtensionStatusChanged".
    virtual void activateSystemExtensions() = 0;

    bool isConnected() const { return status() == kConnected; }
    // Connecting or connected.
    bool isBusy() const {
        const int current = status();
        return current == kConnecting || current == kConnected;
    }
};

// Over the kit's controls (status and helper) and the SDK's extension manager.
class KitVpnSdkCalls : public VpnSdkCalls {
  public:
    KitVpnSdkCalls(std::shared_ptr<kit::VpnControls> controls, std::shared_ptr<sdk::VpnSdk> sdk);

    int status() const override;
    void checkHelper(std::function<void(bool)> completion) override;
    void installHelper(std::function<void(Result<bool>)> completion) override;
    void disableFirewall() override;
    void activateSystemExtensions() override;

  private:
    std::shared_ptr<kit::VpnControls> controls_;
    std::shared_ptr<sdk::VpnSdk> sdk_;
};

}  // namespace qox::settings
