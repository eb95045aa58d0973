/*
 * Runs the one-click toggle: a true result from stopActiveTunnel ends it there. Otherwise the
 * server is posted first, and then the IPSEC properties go to quickConnect if one is set.
 */
#include "ui/dashboard/status_menu_controller.h"

#include "catalogue/connection_request.h"
#include "sdk/smart_connect_tags.h"

namespace qox::dashboard {

void StatusMenuController::toggleConnection() {
    if (services_.stopActiveTunnel(services_.vpnStatus())) return;
    const auto recommended = services_.recommendedServer();
    catalogue::Server server;
    server.type = catalogue::ServerType::FastestServer;
    // Without a recommendation the server carries just its FastestServer type; with one, the id
    // fills both id and code.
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
