#pragma once

#include "platform/deployment_config.h"

#include <optional>

namespace qox::app {

// Loads the deployment configuration and checks every required key. On failure it reports the
// problem (standard error, and a dialog when there is a screen to show it on) and returns
// nothing: the application cannot talk to its provider without these values.
std::optional<platform::DeploymentConfig> loadDeploymentOrReport();

}  // namespace qox::app
