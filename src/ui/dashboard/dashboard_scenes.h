#pragma once

#include "ui/dashboard/connection_detail_model.h"
#include "ui/kit/connect_gate.h"

namespace qox::engine {
class Engine;
}

namespace qox::dashboard {

// The dashboard's services for the app: the kit's alert context, the engine's entries and the
// desktop notifier, with the interface language's decimal mark.
DashboardServices makeDashboardServices(kit::AlertContext context,
                                        std::shared_ptr<engine::Engine> engine,
                                        std::shared_ptr<platform::LocalNotifier> notifier);

// Puts the dashboard's content area ("Main", "ConnectionStateViewController": the connect
// screen on tab 0) and its first panel ("Main", "DashboardFirstController") into the kit's
// scene registry for the main window to place.
void registerDashboardScenes(DashboardServices services, std::shared_ptr<kit::ConnectGate> gate,
                             ConnectionDetailModel::Request portForwarding,
                             ConnectionDetailModel::ShowAddonDialog showAddonDialog);

}  // namespace qox::dashboard
