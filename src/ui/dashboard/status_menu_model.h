#pragma once

#include "engine/engine_records.h"
#include "platform/notification_center.h"
#include "ui/dashboard/dashboard_services.h"

#include <any>
#include <atomic>
#include <functional>
#include <optional>

namespace qox::dashboard {

// The one-click connect toggle: cancels an attempt, ends a connection, or starts a smart
// connection to the recommended location over IPSec. It keeps the last connection state it
// heard of; the toggle itself decides from the SDK's status read on the spot.
class StatusMenuModel {
  public:
    // The engine's answer to a started connection, on the thread where it is known.
    using Completion = std::function<void(const std::optional<Error>&)>;

    explicit StatusMenuModel(DashboardServices services);

    engine::EngineConnectionState vpnStatus() const { return vpnStatus_.load(); }
    // The state post's handler; any object but a state record changes nothing. It may run on
    // the SDK's thread.
    void engineStatusNotification(const std::any& object);
    // `refused` hears the engine's refusal of a started connection; the model shows nothing.
    void toggleConnection(Completion refused);

  private:
    DashboardServices services_;
    std::atomic<engine::EngineConnectionState> vpnStatus_;
    platform::NotificationCenter::ScopedObserver observer_;
};

}  // namespace qox::dashboard
