/*
 * Assembles the dashboard's services and registers its two scene factories. The services start
 * from the alert context, then receive the engine's entries, the notifier and a decimal mark taken
 * from the interface language. Each factory keeps its own copy of the services and shares the
 * gate, so a scene can be built long after registration returns.
 */
#include "ui/dashboard/dashboard_scenes.h"

#include "ui/dashboard/connection_components_controller.h"
#include "ui/dashboard/connection_state_view_controller.h"
#include "ui/dashboard/dashboard_first_controller.h"
#include "ui/dashboard/engine_bridge.h"
#include "ui/kit/scene_registry.h"

#include <QLocale>

namespace qox::dashboard {

DashboardServices makeDashboardServices(kit::AlertContext context,
                                        std::shared_ptr<engine::Engine> engine,
                                        std::shared_ptr<platform::LocalNotifier> notifier) {
    DashboardServices services;
    services.context = std::move(context);
    connectEngine(services, std::move(engine));
    services.notifier = std::move(notifier);
    const auto language =
        services.context.localizer ? services.context.localizer->language() : std::nullopt;
    const QLocale locale = language ? QLocale(QString::fromStdString(*language)) : QLocale();
    const QString mark = locale.decimalPoint();
    // The field is a single char, so only a one-character ASCII mark fits: German gives ',', while
    // the Arabic mark U+066B is above 127 and falls back to '.'.
    services.decimalMark = mark.size() == 1 && mark.at(0).unicode() < 128
                               ? static_cast<char>(mark.at(0).unicode())
                               : '.';
    return services;
}

void registerDashboardScenes(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                             ConnectionDetailModel::Request portForwarding,
                             ConnectionDetailModel::ShowAddonDialog showAddonDialog) {
    kit::SceneRegistry::shared().add(
        ConnectionStateViewController::kStoryboard, ConnectionStateViewController::kScene,
        [services, gate, portForwarding, showAddonDialog](QWidget* parent) -> QWidget* {
            auto* screen =
                new ConnectionComponentsController(services, gate, portForwarding, showAddonDialog);
            return new ConnectionStateViewController(services, screen, parent);
        });
    kit::SceneRegistry::shared().add(
        DashboardFirstController::kStoryboard, DashboardFirstController::kScene,
        [services, gate](QWidget* parent) -> QWidget* {
            return new DashboardFirstController(services, gate, parent);
        });
}

}  // namespace qox::dashboard
