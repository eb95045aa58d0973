#include "ui/dashboard/connect_button_model.h"

#include "platform/log.h"

namespace qox::dashboard {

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
    if (const auto server = recommendedServer()) {
        connect(*server);
        return;
    }
    if (services_.refreshRecommendedLocation) {
        services_.refreshRecommendedLocation();
    } else {
        platform::Log::line("Dashboard", "no engine to ask for the recommended location");
    }
}

void ConnectButtonModel::connect(const catalogue::Server& to) {
    connector_.connect(to, origin());
}

}  // namespace qox::dashboard
