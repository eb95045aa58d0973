/*
 * Keeps the newest stored recent in an observable and connects to it on a click. An ordinary
 * location goes straight to the model once the gate agrees. A dedicated IP passes a protocol
 * check, then a status query, and if that reports a holding session, an alert that can kill it.
 * These later steps run in callbacks, so each first tests a weak copy of alive_ before touching
 * the tile.
 */
#include "ui/dashboard/dashboard_recent_tile.h"

#include "platform/log.h"

#include <algorithm>
#include <cctype>

namespace qox::dashboard {

DashboardRecentTile::DashboardRecentTile(DashboardServices services,
                                         std::shared_ptr<kit::ConnectGate> gate, Hooks hooks)
    : services_(std::move(services)),
      gate_(std::move(gate)),
      hooks_(std::move(hooks)),
      model_(services_) {}

std::string DashboardRecentTile::flagName() const {
    const auto current = recent.get();
    std::string code = current ? current->code : "";
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    // "US" becomes "us".
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return code;
}

void DashboardRecentTile::updateRecent() {
    const auto& preferences = services_.context.preservedPreferences;
    const auto recents =
        preferences ? preferences->recents<catalogue::Server>() : std::vector<catalogue::Server>{};
    // The front entry is taken as the latest; a missing store or an empty list sets nullopt, which
    // makes recentClicked() do nothing.
    recent.set(recents.empty() ? std::nullopt : std::optional(recents.front()));
}

void DashboardRecentTile::recentClicked() {
    if (!gate_ || !gate_->canUserConnect()) return;
    const auto current = recent.get();
    if (!current) return;
    if (current->type != catalogue::ServerType::DedicatedIp) {
        model_.connect(*current);
        return;
    }
    using Protocol = core::PreservedPreferences::VPNProtocol;
    const auto& preferences = services_.context.preservedPreferences;
    // Automatic selection, or no preferences at all, counts as IKEv2 here, so only an explicit
    // IPSec or WireGuard choice raises the alert.
    const bool automatic = !preferences || preferences->automaticProtocol();
    const auto protocol = automatic ? Protocol::IKEv2 : preferences->selectedProtocol();
    if (protocol == Protocol::IPSec || protocol == Protocol::WireGuard) {
        std::weak_ptr<bool> alive = alive_;
        services_.alert()->showDedicatedProtocolNotSupported([this, alive] {
            if (alive.lock()) checkStatus();
        });
        return;
    }
    checkStatus();
}

void DashboardRecentTile::checkStatus() {
    const auto current = recent.get();
    if (!current || !hooks_.checkDedicatedIPStatus) return;
    std::weak_ptr<bool> alive = alive_;
    hooks_.checkDedicatedIPStatus(current->ip, [this, alive](Result<std::optional<bool>> reply) {
        if (!alive.lock()) return;
        if (!reply) {
            // Connecting blind could take the IP from the session that holds it.
            services_.alert()->show(reply.error());
            return;
        }
        // An answer without a value counts as false: nobody is reported to hold the IP, and the
        // connection starts without the kill-session alert.
        if (!reply.value().value_or(false)) {
            connectCurrent();
            return;
        }
        services_.alert()->showDedicatedIPKillSession([this, alive] {
            if (!alive.lock() || !hooks_.killSession) return;
            hooks_.killSession([this, alive](Status killed) {
                if (!alive.lock()) return;
                connectCurrent();
                platform::Log::line(
                    "DashboardRecentController",
                    killed ? "Success" : "Errror: " + killed.error().localizedDescription);
            });
        });
    });
}

void DashboardRecentTile::connectCurrent() {
    if (const auto current = recent.get()) model_.connect(*current);
}

}  // namespace qox::dashboard
