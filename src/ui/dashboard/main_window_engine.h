#pragma once

#include "account/user_authentication.h"
#include "engine/engine.h"
#include "ui/dashboard/app_main_model.h"
#include "ui/dashboard/connection_location_panel.h"

namespace qox::dashboard {

// The location panel's engine entries: where the tunnel came out (with its address) and when
// the SDK's connection came up.
GetConnectedInfo connectedInfoFrom(std::shared_ptr<engine::Engine> engine);
ConnectionLocationPanel::ConnectedDate connectedDateFrom(std::shared_ptr<sdk::VpnSdk> sdk);

// The main view's account and extension entries: the migration requests of the account
// service and the SDK's extension activation, with the bundle's tunnel identifiers.
AppMainModel::Hooks appMainHooksFrom(std::shared_ptr<account::UserAuthentication> authentication,
                                     std::shared_ptr<sdk::VpnSdk> sdk,
                                     std::string packetTunnelIdentifier,
                                     std::string wireguardPacketTunnelIdentifier);

}  // namespace qox::dashboard
