#include "app/app_module.h"

// The module's one entry, looked up by name once the executable has opened it.
extern "C" __attribute__((visibility("default"))) void qox_start_application(
    qox::app::ModuleStart* start, qox::app::ModuleRun* run) {
    *run = qox::app::startApplication(std::move(*start));
}
