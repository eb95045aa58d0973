#pragma once

#include "engine/engine.h"
#include "ui/dashboard/dashboard_services.h"

#include <memory>

namespace qox::dashboard {

// Reads the engine's posted records (ConnectionInfo, DataTransmission) as the screens' events.
EngineEvents engineEvents();

// Fills the engine's entries of the services: the records' readers, the recommended and
// connected locations, the checked firewall switch-off and the connection identifiers.
void connectEngine(DashboardServices& services, std::shared_ptr<engine::Engine> engine);

}  // namespace qox::dashboard
