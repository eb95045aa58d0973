#include "ui/dashboard/dashboard_services.h"

#include "platform/connection_identifier.h"
#include "platform/log.h"

#include <array>
#include <charconv>

namespace qox::dashboard {

std::string DashboardServices::localized(const std::string& key) const {
    return context.localizer ? context.localizer->string(key) : key;
}

std::optional<catalogue::Server> DashboardServices::recommendedServer() const {
    return context.appPreferences ? context.appPreferences->recommendedServer<catalogue::Server>()
                                  : std::nullopt;
}

int DashboardServices::vpnStatus() const {
    return context.vpn ? context.vpn->status() : 0;
}

bool DashboardServices::stopActiveTunnel(int status) const {
    if (status != kit::VpnControls::kConnecting && status != kit::VpnControls::kConnected) {
        return false;
    }
    if (status == kit::VpnControls::kConnecting) {
        context.vpn->cancel();
    } else {
        context.vpn->disconnect();
    }
    if (context.appManager) context.appManager->lastVPNStateConnected = false;
    return true;
}

void DashboardServices::storeNewConnectionId() const {
    if (context.appPreferences && clock) {
        context.appPreferences->setOnGoingConnectionId(platform::newConnectionIdentifier(*clock));
        return;
    }
    if (!context.appPreferences || !context.referenceDateNow) {
        platform::Log::line("Dashboard", "no store for a new connection identifier");
        return;
    }
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), context.referenceDateNow());
    context.appPreferences->setOnGoingConnectionId(std::string(buffer.data(), result.ptr));
}

void DashboardServices::reconnect() const {
    storeNewConnectionId();
    if (const auto& vpn = context.vpn) {
        vpn->setInternetConnectivityCheck(false);
        vpn->reconnect();
    }
}

}  // namespace qox::dashboard
