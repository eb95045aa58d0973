/*
 * Keeps the last known connection state and carries out the one-click toggle. The state starts
 * from the SDK's status and then follows the state posts, while the toggle reads the status afresh
 * and never looks at the stored value. A start posts the chosen server first and then hands the
 * same server to the engine inside the connection record.
 */
#include "ui/dashboard/status_menu_model.h"

#include "catalogue/connection_request.h"
#include "platform/log.h"
#include "ui/kit/vpn_controls.h"

namespace qox::dashboard {

namespace {

using engine::EngineConnectionState;

// Any status other than connected or connecting, one still disconnecting included, counts as
// Disconnected.
EngineConnectionState stateFromStatus(int status) {
    switch (status) {
        case kit::VpnControls::kConnected:
            return EngineConnectionState::Connected;
        case kit::VpnControls::kConnecting:
            return EngineConnectionState::Connecting;
        default:
            return EngineConnectionState::Disconnected;
    }
}

}  // namespace

// observer_ is the last member, so it is destroyed first, before the atomic and the services its
// handler uses.
StatusMenuModel::StatusMenuModel(DashboardServices services)
    : services_(std::move(services)), vpnStatus_(stateFromStatus(services_.vpnStatus())) {
    // The handler stores one value; the observer goes with the model.
    observer_ = services_.center().addScopedObserver(
        kVPNStateNotification,
        [this](const platform::Notification& note) { engineStatusNotification(note.object); });
}

void StatusMenuModel::engineStatusNotification(const std::any& object) {
    if (const auto event = services_.events.state(object)) vpnStatus_.store(event->state);
}

void StatusMenuModel::toggleConnection(Completion refused) {
    // True means the click was spent on ending what was running, so it must not also start a
    // connection.
    if (services_.stopActiveTunnel(services_.vpnStatus())) return;
    const auto server = catalogue::ConnectionRequest::fastestServer(services_.recommendedServer());
    catalogue::LastConnection lastConnection;
    lastConnection.selectedInterface = core::SelectedInterface::Recommended;
    lastConnection.connectVia = core::ConnectVia::SmartConnect;
    lastConnection.selectedInterfaceScreen = core::SelectedInterfaceScreen::Topbar;
    lastConnection.connectionInitiatedBy = core::ConnectionInitiatedBy::User;
    lastConnection.server = server;
    lastConnection.nasIdentifier = std::string();
    services_.center().post(catalogue::ConnectionRequest::kConnectionRequestedNotification,
                            std::any(server));
    auto properties = catalogue::ConnectionRequest::smartConnectProperties();
    const auto& engine = services_.context.engine;
    // The request has been posted by now, so its observers hear of it even without an engine;
    // `refused` is not called in that case.
    if (!engine) {
        platform::Log::line("Quick connect without an engine: nothing dialled");
        return;
    }
    engine->quickConnect(std::move(properties), core::ConnectVia::SmartConnect, lastConnection,
                         true, std::move(refused));
}

}  // namespace qox::dashboard
