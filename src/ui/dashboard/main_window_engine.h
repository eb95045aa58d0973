#pragma once

#include "engine/engine.h"
#include "ui/dashboard/connection_location_model.h"

namespace qox::dashboard {

// The location panel's engine entries: where the tunnel came out (with its address) and when
// the SDK's connection came up.
GetConnectedInfo connectedInfoFrom(std::shared_ptr<engine::Engine> engine);
ConnectionLocationModel::ConnectedDate connectedDateFrom(std::shared_ptr<sdk::VpnSdk> sdk);

}  // namespace qox::dashboard
