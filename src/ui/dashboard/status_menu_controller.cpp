#include "ui/dashboard/status_menu_controller.h"

#include "catalogue/connection_request.h"
#include "sdk/smart_connect_tags.h"

namespace qox::dashboard {

void StatusMenuController::toggleConnection() {
    const auto& context = services_.context;
    const int status = context.vpn ? context.vpn->status() : 0;
    if (status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected) {
        if (status == kit::VpnControls::kConnecting) {
            context.vpn->cancel();
        } else {
            context.vpn->disconnect();
        }
        if (context.appManager) context.appManager->lastVPNStateConnected = false;
        return;
    }
    const auto recommended = context.appPreferences
                                 ? context.appPreferences->recommendedServer<catalogue::Server>()
                                 : std::nullopt;
    catalogue::Server server;
    server.type = catalogue::ServerType::FastestServer;
    if (recommended) {
        server.id = recommended->id;
        server.code = recommended->id;
        server.name = recommended->name;
    }
    services_.center().post(catalogue::ConnectionRequest::kConnectionRequestedNotification,
                            std::any(server));
    auto properties = sdk::ConnectionProperties::forProtocolWithSmartConnectTags(
        sdk::ProtocolRecord("IPSEC"),
        {std::string(sdk::kSmartConnectTags[0]), std::string(sdk::kSmartConnectTags[7])});
    if (quickConnect) quickConnect(std::move(properties));
}

}  // namespace qox::dashboard
