#pragma once

#include "app/main_window.h"
#include "core/bundle_configuration.h"
#include "platform/deployment_config.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace qox::app {

// The executable maps its window with the splash before the rest of the application is loaded:
// the object graph, the services and the screens, with the network, TLS, database and animation
// libraries they need, live in a module beside it, opened once the first frame is painted.

// What the executable hands the module.
struct ModuleStart {
    QApplication* application = nullptr;
    // On screen, with the splash; the running application keeps it.
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<const platform::DeploymentConfig> deployment;
    core::BundleConfiguration bundleConfiguration;
    std::vector<std::string> arguments;
};

// What the module hands back: how a termination signal ends the application, or why it could
// not start (`terminate` empty).
struct ModuleRun {
    std::function<void()> terminate;
    std::string error;
};

constexpr const char* kAppModuleName = "libqoxvpn_app.so";
constexpr const char* kAppModuleEntry = "qox_start_application";
using AppModuleEntry = void (*)(ModuleStart* start, ModuleRun* run);

// Builds the object graph and the wiring over the window on screen and starts the launch
// sequence; what the module's entry runs.
ModuleRun startApplication(ModuleStart start);

}  // namespace qox::app
