#pragma once

#include "app/app_module.h"
#include "platform/error.h"

#include <string>

namespace qox::app {

// Opens the application module in `directory` (the executable's own: the client never takes
// code from anywhere else) and finds its entry. Never unloaded: the running application is it.
Result<AppModuleEntry> loadAppModule(const std::string& directory);

}  // namespace qox::app
