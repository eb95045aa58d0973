#pragma once

#include "app/app_graph.h"
#include "ui/support/support_services.h"

#include <memory>

namespace qox::app {

// The support screens' services over the app's graph: the ticket request, the help pages'
// addresses, the browser, and the web views from the module loaded at first use.
support::SupportServices makeSupportServices(const std::shared_ptr<AppGraph>& graph);

// Registers the support tab and the ticket screen; before the main window is made.
void registerSupport(const std::shared_ptr<AppGraph>& graph);

// Brings the window up on the support tab, on its FAQ or its ticket section; false when the
// user is signed out (the tab belongs to the signed-in window).
bool showSupportTab(const AppGraph& graph, bool faq);

}  // namespace qox::app
