#include "ui/dashboard/main_window_engine.h"

#include "sdk/vpn_sdk.h"

namespace qox::dashboard {

GetConnectedInfo connectedInfoFrom(std::shared_ptr<engine::Engine> engine) {
    return [engine](std::function<void(Result<ConnectedInfo>)> completion) {
        if (!engine) return;
        engine->getConnectedLocation(std::move(completion));
    };
}

ConnectionLocationModel::ConnectedDate connectedDateFrom(std::shared_ptr<sdk::VpnSdk> sdk) {
    return [sdk]() -> std::optional<ConnectionLocationModel::Clock::time_point> {
        const auto manager = sdk ? sdk->sharedManager() : nullptr;
        return manager ? manager->connectedDate() : std::nullopt;
    };
}

}  // namespace qox::dashboard
