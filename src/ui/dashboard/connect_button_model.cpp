/*
 * Turns a dashboard request to connect into a call on the connector, with the same origin each
 * time. The offered location is chosen when the call comes: the first stored recent one, or the
 * recommended one when preferences are missing or hold no recents.
 */
#include "ui/dashboard/connect_button_model.h"

namespace qox::dashboard {

// The copy into services_ must come before the move; the members are declared in that order.
ConnectButtonModel::ConnectButtonModel(DashboardServices services)
    : services_(services), connector_(std::move(services)) {}

ConnectOrigin ConnectButtonModel::origin() {
    ConnectOrigin origin;
    origin.interface = core::SelectedInterface::Recommended;
    origin.screen = core::SelectedInterfaceScreen::Dashboard;
    origin.dedicatedScreen = core::SelectedInterfaceScreen::Dashboard;
    origin.dedicatedProtocolFlag = false;
    return origin;
}

std::optional<catalogue::Server> ConnectButtonModel::recommendedServer() const {
    return services_.recommendedServer();
}

void ConnectButtonModel::connectToRecommendedServer() {
    connector_.connectToRecommended(origin());
}

void ConnectButtonModel::connectToOffered() {
    const auto& preferences = services_.context.preservedPreferences;
    const auto recents =
        preferences ? preferences->recents<catalogue::Server>() : std::vector<catalogue::Server>{};
    if (recents.empty()) {
        connectToRecommendedServer();
    } else {
        connect(recents.front());
    }
}

void ConnectButtonModel::connect(const catalogue::Server& to) {
    connector_.connect(to, origin());
}

}  // namespace qox::dashboard
