#pragma once

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/local_notifier.h"
#include "ui/dashboard/app_menu_actions.h"
#include "ui/dashboard/engine_events.h"
#include "ui/kit/alert.h"

#include <functional>
#include <memory>
#include <optional>

namespace qox::dashboard {

// What the dashboard's models reach: the kit's alert context (stores, tracker, SDK controls,
// catalogue, engine, timers, links) and the few engine and system entries the kit has no seam
// for. Any part may be missing; an action that needs it logs and does nothing.
struct DashboardServices {
    kit::AlertContext context;
    EngineEvents events;
    // Asks the SDK for the recommended location; stored and announced when it answers.
    std::function<void()> refreshRecommendedLocation;
    // Completes on the main queue.
    std::function<void(std::function<void(Result<ConnectedLocation>)>)> getConnectedLocation;
    // Fetches the account's profile and stores it in the user record; the answer shows nowhere.
    std::function<void()> refreshProfile;
    // Whether the kill switch's rules hold for the connection that is up; none: Off.
    std::function<engine::KillSwitchHold()> killSwitchHold;
    // A screen starts (true) or stops (false) showing traffic, so the engine samples it only
    // while someone looks.
    std::function<void(bool)> watchTraffic;
    std::shared_ptr<platform::LocalNotifier> notifier;
    // New connection-attempt identifiers; without it the alert context's reference date.
    std::shared_ptr<const platform::Clock> clock;
    // The interface language's decimal mark, for the traffic numbers.
    char decimalMark = '.';
    // The tray's Quit (the app's own quit, which may ask first); none: the event loop ends.
    std::function<void()> quitApplication;
    // The application menu's actions the tray offers too; the app always gives them.
    std::shared_ptr<AppMenuActions> appMenu;

    platform::NotificationCenter& center() const { return context.notificationCenter(); }
    std::shared_ptr<kit::Alert> alert() const { return kit::Alert::make(context); }
    std::string localized(const std::string& key) const;
    // nullopt, without a missing-key warning, when no table has the key.
    std::optional<std::string> localizedIfPresent(const std::string& key) const;
    // The recommended location as last stored; none without a store.
    std::optional<catalogue::Server> recommendedServer() const;
    // The tunnel's status from the SDK's controls; 0 without them.
    int vpnStatus() const;
    // With the tunnel connecting or up (`status`): cancels or disconnects it, clears the app's
    // last-connected mark and answers true. Otherwise does nothing and answers false.
    bool stopActiveTunnel(int status) const;
    // A new connection-attempt identifier from the clock; none without one.
    std::optional<std::string> newConnectionId() const;
    // A new attempt at the last connection, through the SDK controls' one reconnect.
    void reconnect() const;
};

}  // namespace qox::dashboard
