#pragma once

#include "sdk/connection_records.h"
#include "ui/dashboard/dashboard_services.h"

#include <functional>

namespace qox::dashboard {

// The one-click toggle of the menu bar: cancel an attempt, end a connection, or a smart
// connection to the recommended location over IPSec.
class StatusMenuController {
  public:
    explicit StatusMenuController(DashboardServices services) : services_(std::move(services)) {}

    void toggleConnection();
    // The engine's quick connect (it reports its own refusals).
    std::function<void(sdk::ConnectionProperties)> quickConnect;

  private:
    DashboardServices services_;
};

}  // namespace qox::dashboard
