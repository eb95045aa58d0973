#pragma once

#include "ui/dashboard/connection_state_watcher.h"

namespace qox::dashboard {

// What the content area's tab 1 takes from a troubleshooting request before it shows.
class TroubleshootPage {
  public:
    virtual ~TroubleshootPage() = default;
    virtual void takeRequest(const ConnectionStateWatcher::TroubleshootRequest& request) = 0;
};

}  // namespace qox::dashboard
