/*
 * Turns engine and support posts into the dashboard's tab selection and desktop notices.
 * Connecting and a dismissed troubleshooting request select tab 0, a request selects tab 1, and
 * the connected and disconnected events leave the tab alone. Payloads arrive as std::any, so a
 * handler that takes one unpacks it itself and treats an unexpected type as no data.
 */
#include "ui/dashboard/connection_state_watcher.h"

#include "platform/log.h"

namespace qox::dashboard {

void ConnectionStateWatcher::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (!event) return;
    switch (event->state) {
        case StateEvent::State::Connected:
            notify("engine.connected-notification.message");
            break;
        case StateEvent::State::Disconnected:
            if (!event->cancelled) notify("engine.disconnected-notification.message");
            break;
        case StateEvent::State::Connecting:
            selectedTab.set(0);
            break;
        default:
            break;
    }
}

void ConnectionStateWatcher::notify(const std::string& key) {
    const auto& preferences = services_.context.preservedPreferences;
    // Missing preferences count as notifications switched off.
    if (!preferences || !preferences->allowVPNNotifications()) return;
    if (!services_.notifier) {
        platform::Log::line("Dashboard", "no notifier for the connection notice");
        return;
    }
    const auto status = services_.notifier->post(kNotificationTitle, services_.localized(key));
    if (!status)
        platform::Log::line("Dashboard",
                            "connection notice failed: " + status.error().localizedDescription);
}

void ConnectionStateWatcher::troubleShootRequested(const std::any& object) {
    TroubleshootRequest request;
    // The pointer form of any_cast yields null on a mismatch instead of throwing, so a request
    // without usable details still opens the page.
    if (const auto* map = std::any_cast<std::map<std::string, std::any>>(&object)) {
        if (const auto it = map->find("utcProperties"); it != map->end()) {
            if (const auto* json = std::any_cast<nlohmann::json>(&it->second);
                json && json->is_object()) {
                request.utcProperties = *json;
            }
        }
        if (const auto it = map->find("error"); it != map->end()) {
            // any_cast matches the exact type: a shared_ptr to a non-const AppError would leave
            // error null.
            if (const auto* error =
                    std::any_cast<std::shared_ptr<const core::AppError>>(&it->second)) {
                request.error = *error;
            }
        }
    }
    if (onTroubleshootRequest) onTroubleshootRequest(request);
    selectedTab.set(1);
}

void ConnectionStateWatcher::troubleShootDismissRequested() {
    selectedTab.set(0);
}

void ConnectionStateWatcher::passwordChanged(const std::any& object) {
    const auto* changed = std::any_cast<bool>(&object);
    // Only a payload of true raises the alert.
    if (!changed || !*changed) return;
    services_.alert()->showPasswordChanged(kit::AppScreen::Dashboard);
}

}  // namespace qox::dashboard
