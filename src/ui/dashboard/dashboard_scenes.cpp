#include "ui/dashboard/dashboard_scenes.h"

#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/dashboard_first_controller.h"
#include "ui/kit/scene_registry.h"

namespace qox::dashboard {

void registerDashboardScenes(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                             ConnectionDetailModel::Request portForwarding) {
    kit::SceneRegistry::shared().add(
        ConnectionStateViewController::kStoryboard, ConnectionStateViewController::kScene,
        [services, gate, portForwarding](QWidget* parent) -> QWidget* {
            auto* screen = new ConnectionComponentsController(services, gate, portForwarding);
            return new ConnectionStateViewController(services, screen, parent);
        });
    kit::SceneRegistry::shared().add(
        DashboardFirstController::kStoryboard, DashboardFirstController::kScene,
        [services, gate](QWidget* parent) -> QWidget* {
            return new DashboardFirstController(services, gate, parent);
        });
}

}  // namespace qox::dashboard
