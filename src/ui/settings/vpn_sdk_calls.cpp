/*
 * Forwards the settings pages' status, helper and firewall calls to the kit's controls, and the
 * extension request to the SDK's extension manager.
 */
#include "ui/settings/vpn_sdk_calls.h"

#include "platform/log.h"

namespace qox::settings {

KitVpnSdkCalls::KitVpnSdkCalls(std::shared_ptr<kit::VpnControls> controls,
                               std::shared_ptr<sdk::VpnSdk> sdk)
    : controls_(std::move(controls)), sdk_(std::move(sdk)) {}

int KitVpnSdkCalls::status() const {
    return controls_->status();
}

void KitVpnSdkCalls::checkHelper(std::function<void(bool)> completion) {
    controls_->isHelperInstalled(std::move(completion));
}

void KitVpnSdkCalls::installHelper(std::function<void(Result<bool>)> completion) {
    controls_->installHelper(std::move(completion));
}

void KitVpnSdkCalls::disableFirewall() {
    controls_->disableFirewall();
}

void KitVpnSdkCalls::activateSystemExtensions() {
    // The SDK pointer may be null here: the request is then only logged and dropped, and the
    // caller gets no sign of it.
    if (!sdk_) {
        platform::Log::line("VpnSdkCalls", "no SDK; the extensions are not activated");
        return;
    }
    sdk_->systemExtensionManager().activateAll();
}

}  // namespace qox::settings
