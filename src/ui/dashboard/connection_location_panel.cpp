/*
 * Keeps the connected-location panel in step with the tunnel. Engine states, the screen's
 * appearance and new recommendations lead to updatePanel, which sets the values for that state. On
 * connection it starts the clock and asks the engine where the tunnel came out, and
 * handleConnectedLocation takes the answer. locationLoadedForId_ remembers the connection whose
 * location was loaded, and seen_ decides whether the clock may tick.
 */
#include "ui/dashboard/connection_location_panel.h"

#include "catalogue/engine_data_fetcher.h"
#include "platform/log.h"

#include <cstdio>
#include <limits>

namespace qox::dashboard {

namespace {

StateEvent::State stateForStatus(int status) {
    if (status == kit::VpnControls::kConnected) return StateEvent::State::Connected;
    if (status == kit::VpnControls::kConnecting) return StateEvent::State::Connecting;
    // Any other status counts as Disconnected, which makes viewWillAppear fall back to the model's
    // location and clear the IP.
    return StateEvent::State::Disconnected;
}

}  // namespace

namespace {

// The clock counts from the SDK's connected-since time up to now (zero without one).
ConnectionLocationModel::ConnectedFor elapsed(
    ConnectionLocationPanel::ConnectedDate date,
    std::function<ConnectionLocationPanel::Clock::time_point()> now) {
    // Calling an empty std::function throws, so the system clock fills in when no time source is
    // given.
    if (!now) now = [] { return ConnectionLocationPanel::Clock::now(); };
    return [date = std::move(date), now = std::move(now)]() -> std::optional<std::chrono::seconds> {
        const auto since = date ? date() : std::nullopt;
        if (!since) return std::nullopt;
        // Fractions are cut off: 59.9 seconds up still shows as 59.
        return std::chrono::duration_cast<std::chrono::seconds>(now() - *since);
    };
}

}  // namespace

// Members are initialised in declaration order, so services_ has to stay declared before model_,
// which copies it; the parameter has been moved from by then.
ConnectionLocationPanel::ConnectionLocationPanel(DashboardServices services,
                                                 GetConnectedInfo getConnectedInfo,
                                                 ConnectedDate date,
                                                 std::function<Clock::time_point()> now)
    : services_(std::move(services)),
      getConnectedInfo_(std::move(getConnectedInfo)),
      model_(services_, elapsed(std::move(date), std::move(now))) {
    favoriteImage.set(model_.favoriteImageName());
}

void ConnectionLocationPanel::viewWillAppear() {
    // Must come before updatePanel, because startConnectedTimer schedules nothing while the panel
    // is unseen.
    seen_ = true;
    updatePanel(stateForStatus(services_.vpnStatus()));
}

void ConnectionLocationPanel::viewDidDisappear() {
    // A connection that comes up while hidden sets the time once but starts no timer;
    // viewWillAppear starts it later.
    seen_ = false;
    timer_.cancel();
}

void ConnectionLocationPanel::engineInitalized() {
    if (services_.vpnStatus() == kit::VpnControls::kConnected) {
        updatePanel(StateEvent::State::Connected);
    }
}

void ConnectionLocationPanel::engineStateDidChanged(const std::any& object) {
    const auto event = services_.events.state(object);
    if (event) updatePanel(event->state);
}

void ConnectionLocationPanel::favoriteButtonClicked() {
    model_.toggleFavorite();
    // The picture is read again from the stored list instead of being flipped, so it stays right
    // when the toggle had no location to act on.
    favoriteImage.set(model_.favoriteImageName());
}

void ConnectionLocationPanel::favoritesUpdated() {
    favoriteImage.set(model_.favoriteImageName());
}

void ConnectionLocationPanel::recommendedServerUpdated() {
    const int status = services_.vpnStatus();
    // While a tunnel is up or coming up the panel shows that connection, and a new recommendation
    // must not reset it.
    if (status == kit::VpnControls::kConnected || status == kit::VpnControls::kConnecting) return;
    updatePanel(StateEvent::State::Disconnected);
}

void ConnectionLocationPanel::updatePanel(StateEvent::State state) {
    using State = StateEvent::State;
    switch (state) {
        case State::Connected:
            startConnectedTimer();
            favoriteImage.set(model_.favoriteImageName());
            // The location shown on connection comes from the engine's answer, not from
            // displayLocation as in the other states.
            loadConnectedLocation();
            look.set(Look::connected);
            break;
        case State::Connecting:
            location.set(model_.displayLocation());
            // The star follows the location being dialled, not the one shown before.
            favoriteImage.set(model_.favoriteImageName());
            look.set(Look::connecting);
            break;
        case State::Disconnected:
        case State::UnableToConnect:
            timer_.cancel();
            location.set(model_.displayLocation());
            ip.set(std::nullopt);
            favoriteImage.set(model_.favoriteImageName());
            look.set(Look::disconnected);
            break;
        // These states change nothing, so location, IP and a running clock stay through a redial.
        case State::Redialing:
        case State::Disconnecting:
        case State::UnableToBrowse:
            break;
    }
}

void ConnectionLocationPanel::startConnectedTimer() {
    // Shows the time at once; the first tick comes a second later, and without timers this is the
    // only update.
    connectedTime.set(model_.connectedTimeText());
    timer_.cancel();
    if (!services_.context.timers || !seen_) return;
    // The callback holds a plain this, so it relies on timer_ ending with the panel.
    timer_ = services_.context.timers->scheduleRepeating(
        std::chrono::seconds(1), [this] { connectedTime.set(model_.connectedTimeText()); });
}

void ConnectionLocationPanel::loadConnectedLocation() {
    const auto& preferences = services_.context.appPreferences;
    const auto id = preferences ? preferences->onGoingConnectionId() : std::nullopt;
    // Repeated Connected states and reappearances stop here, so they neither blank the location
    // nor send a second request while one is pending.
    if (locationLoadedForId_.isSeen(id) || loadingLocation.get()) return;
    if (!getConnectedInfo_) return;
    location.set(std::nullopt);
    loadingLocation.set(true);
    // Only the panel owns alive_, so the lock in the callback fails once the panel is destroyed
    // and this is not touched.
    std::weak_ptr<bool> alive = alive_;
    getConnectedInfo_([this, alive](Result<ConnectedInfo> answer) {
        if (alive.lock()) handleConnectedLocation(answer);
    });
}

void ConnectionLocationPanel::handleConnectedLocation(const Result<ConnectedInfo>& answer) {
    // Lowered before the checks, since a flag left up would block each later load.
    loadingLocation.set(false);
    if (!answer) {
        platform::Log::line("getConnectedLocation", "Failed to fetch connected location: " +
                                                        answer.error().localizedDescription);
        return;
    }
    const auto& found = answer.value();
    if (!found.isoCode || !found.locationName || !found.ip) {
        platform::Log::line("getConnectedLocation", "Missing ISO code, name, or IP - aborting");
        return;
    }
    const auto& preferences = services_.context.appPreferences;
    // Marked only after a complete answer. After a failure the location stays empty, and the next
    // Connected state asks again.
    locationLoadedForId_.markNew(preferences ? preferences->onGoingConnectionId() : std::nullopt);
    catalogue::Server server(*found.isoCode, *found.locationName, catalogue::ServerType::Country,
                             *found.isoCode);
    location.set(server);
    ip.set(found.ip);
}

}  // namespace qox::dashboard
