#pragma once

#include "app/app_graph.h"
#include "ui/settings/sleep_assertion.h"
#include "ui/settings/update_model.h"

#include <functional>
#include <memory>

namespace qox::app {

// Puts the preferences' pages, the settings container (the main window's settings page) and
// the preferences window over the graph into the kit's registries. `checkForUpdate` is the
// application's one manual update check; `update` its one update routine (the update window's);
// `sleepAssertion` the process's prevent-sleep lock.
void registerSettings(std::shared_ptr<AppGraph> graph, std::function<void()> checkForUpdate,
                      std::function<std::shared_ptr<settings::UpdateModel>()> update,
                      std::shared_ptr<settings::SleepAssertion> sleepAssertion);

}  // namespace qox::app
