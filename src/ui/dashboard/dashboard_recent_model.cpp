/*
 * Tags connections from the dashboard panels with their origin and runs the one-click connection
 * to the recommended location, whose stored value is read on appearance and again on each
 * permitted click.
 */
#include "ui/dashboard/dashboard_recent_model.h"

#include "ui/kit/connect_gate.h"

namespace qox::dashboard {

ConnectOrigin DashboardRecentModel::origin() {
    ConnectOrigin origin;
    origin.interface = core::SelectedInterface::Recent;
    origin.screen = core::SelectedInterfaceScreen::Dashboard;
    origin.dedicatedScreen = core::SelectedInterfaceScreen::Location;
    origin.dedicatedProtocolFlag = true;
    origin.locationRefusals = true;
    return origin;
}

// services_ copies the argument before model_ moves from it; the declaration order in the class
// guarantees this.
DashboardFirstModel::DashboardFirstModel(DashboardServices services,
                                         std::shared_ptr<kit::ConnectGate> gate)
    : services_(services), gate_(std::move(gate)), model_(std::move(services)) {}

void DashboardFirstModel::viewWillAppear() {
    if (services_.refreshRecommendedLocation) services_.refreshRecommendedLocation();
    reload();
}

void DashboardFirstModel::reload() {
    recommended_ = services_.recommendedServer();
}

void DashboardFirstModel::recommendedClicked() {
    if (!gate_ || !gate_->canUserConnect()) return;
    // Read again so that the click uses the location stored now, not the one from the last
    // appearance.
    reload();
    if (recommended_) model_.connect(*recommended_);
}

}  // namespace qox::dashboard
