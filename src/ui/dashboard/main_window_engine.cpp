/*
 * Wraps the engine, the SDK and the account service in the plain callbacks that the dashboard's
 * panels and main model take. Each closure holds its own shared_ptr, so the service lives at least
 * as long as the stored callback, and a null service is tolerated throughout.
 */
#include "ui/dashboard/main_window_engine.h"

#include "sdk/vpn_sdk.h"

namespace qox::dashboard {

GetConnectedInfo connectedInfoFrom(std::shared_ptr<engine::Engine> engine) {
    return [engine](std::function<void(Result<ConnectedInfo>)> completion) {
        // Without an engine the completion is dropped and never called, so a caller gets silence
        // here and not an error result.
        if (!engine) return;
        engine->getConnectedLocation(std::move(completion));
    };
}

ConnectionLocationPanel::ConnectedDate connectedDateFrom(std::shared_ptr<sdk::VpnSdk> sdk) {
    return [sdk]() -> std::optional<ConnectionLocationPanel::Clock::time_point> {
        // A missing SDK and a missing manager end the same way, as an empty date.
        const auto manager = sdk ? sdk->sharedManager() : nullptr;
        return manager ? manager->connectedDate() : std::nullopt;
    };
}

AppMainModel::Hooks appMainHooksFrom(std::shared_ptr<account::UserAuthentication> authentication,
                                     std::shared_ptr<sdk::VpnSdk> sdk,
                                     std::string packetTunnelIdentifier,
                                     std::string wireguardPacketTunnelIdentifier) {
    AppMainModel::Hooks hooks;
    hooks.packetTunnelIdentifier = std::move(packetTunnelIdentifier);
    hooks.wireguardPacketTunnelIdentifier = std::move(wireguardPacketTunnelIdentifier);
    // The identifiers are filled in either way, but the hooks of a missing service stay
    // default-constructed.
    if (sdk) {
        hooks.activateExtension = [sdk](const std::string& bundleId) {
            sdk->systemExtensionManager().activate(bundleId);
        };
    }
    if (authentication) {
        hooks.requestVPNPassword = [authentication](const std::string& username, auto completion) {
            authentication->requestVPNPassword(username, std::move(completion));
        };
        hooks.migrateToEmail = [authentication](auto completion) {
            authentication->migrateToEmail(std::move(completion));
        };
        hooks.showMigrationCompleteNotice = [authentication] {
            authentication->showMigrationCompleteNotice();
        };
    }
    return hooks;
}

}  // namespace qox::dashboard
