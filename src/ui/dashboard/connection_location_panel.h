#pragma once

#include "engine/engine_records.h"
#include "platform/observable.h"
#include "ui/dashboard/attempt_marker.h"
#include "ui/dashboard/connection_location_model.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qox::dashboard {

// Where the tunnel came out, with the address it has there.
using ConnectedInfo = engine::ConnectedInfo;
// Asks the engine for it; completes on the main queue.
using GetConnectedInfo = std::function<void(std::function<void(Result<ConnectedInfo>)>)>;

// The panel's state: location, IP and running clock by connection state. The clock ticks
// on the services' timers while the panel is seen; it stops on disconnection, while the panel
// is hidden and with the panel, and shows the right time again when the panel appears.
class ConnectionLocationPanel {
  public:
    enum class Look { disconnected, connecting, connected };

    using Clock = std::chrono::system_clock;
    // When the SDK's connection came up; none unless connected.
    using ConnectedDate = std::function<std::optional<Clock::time_point>()>;

    ConnectionLocationPanel(DashboardServices services, GetConnectedInfo getConnectedInfo,
                            ConnectedDate date, std::function<Clock::time_point()> now = {});

    platform::Observable<std::optional<catalogue::Server>> location;
    platform::Observable<bool> loadingLocation{false};
    platform::Observable<std::string> favoriteImage;
    platform::Observable<std::optional<std::string>> ip;
    platform::Observable<std::optional<std::string>> connectedTime;
    platform::Observable<Look> look{Look::disconnected};

    void viewWillAppear();
    void viewDidDisappear();
    void engineStateDidChanged(const std::any& object);
    void engineInitalized();
    void favoriteButtonClicked();
    // A favourite changed elsewhere (the card, a list): the star follows the stored list.
    void favoritesUpdated();
    // A recommendation that lands while disconnected shows at once (the first sign-in's comes
    // after the screen appeared).
    void recommendedServerUpdated();
    void updatePanel(StateEvent::State state);
    void loadConnectedLocation();
    void handleConnectedLocation(const Result<ConnectedInfo>& answer);
    bool clockRunning() const { return timer_.isValid(); }

  private:
    void startConnectedTimer();

    DashboardServices services_;
    GetConnectedInfo getConnectedInfo_;
    ConnectionLocationModel model_;
    platform::TimerHandle timer_;
    bool seen_ = true;
    AttemptMarker locationLoadedForId_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qox::dashboard
