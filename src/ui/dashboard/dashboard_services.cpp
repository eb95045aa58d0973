/*
 * Gives the dashboard's models one place to read texts, the stored recommendation and the tunnel
 * status, and to stop or restart the tunnel. Most lookups fall back when their part of the context
 * is missing: a text to its key, the status to 0.
 */
#include "ui/dashboard/dashboard_services.h"

#include "platform/connection_identifier.h"
#include "platform/log.h"

namespace qox::dashboard {

std::string DashboardServices::localized(const std::string& key) const {
    return context.localizer ? context.localizer->string(key) : key;
}

std::optional<std::string> DashboardServices::localizedIfPresent(const std::string& key) const {
    return context.localizer ? context.localizer->lookup(key) : std::nullopt;
}

std::optional<catalogue::Server> DashboardServices::recommendedServer() const {
    return context.appPreferences ? context.appPreferences->recommendedServer<catalogue::Server>()
                                  : std::nullopt;
}

int DashboardServices::vpnStatus() const {
    return context.vpn ? context.vpn->status() : 0;
}

// Expects context.vpn to be set whenever the status is connecting or connected, because it is used
// without a check. Any other status returns before touching it.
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

std::optional<std::string> DashboardServices::newConnectionId() const {
    // The clock wins when both sources exist; the context's reference date serves only without it.
    if (clock) return platform::newConnectionIdentifier(*clock);
    if (context.referenceDateNow) {
        return platform::connectionIdentifierAt(context.referenceDateNow());
    }
    return std::nullopt;
}

void DashboardServices::reconnect() const {
    const auto id = newConnectionId();
    if (!context.vpn || !id) {
        platform::Log::line("Dashboard", "no SDK controls or clock; the reconnect does nothing");
        return;
    }
    // The fresh identifier makes this count as a new attempt.
    context.vpn->reconnectAsNewAttempt(context.appPreferences.get(), *id);
}

}  // namespace qox::dashboard
