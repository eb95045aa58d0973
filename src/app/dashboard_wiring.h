#pragma once

#include "app/app_graph.h"
#include "ui/dashboard/app_menu_actions.h"

#include <functional>
#include <memory>

class QWidget;

namespace qox::app {

// Puts the connect screen and the main window's scenes over the graph into the kit's scene
// registry: the initial screen's signed-in tab ("Main", "AppMainViewController") then shows
// the dashboard, its tray item's Quit runs `quit` and its application items `appMenu`. The app
// runs on with its window hidden.
void registerDashboard(std::shared_ptr<AppGraph> graph, std::function<void()> quit,
                       std::shared_ptr<dashboard::AppMenuActions> appMenu);

// Closing the window while the signed-in page holds its tray item only hides it (the tray's
// open item shows it again): true when it was hidden so.
bool hideOnClose(QWidget& window);

}  // namespace qox::app
