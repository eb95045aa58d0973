#pragma once

#include "app/main_window.h"

#include <memory>

namespace qox::app {

// The main window with the splash as its content, not shown yet. An executable shows it before
// it builds the object graph: the first frame needs neither the stored settings nor a service.
std::unique_ptr<MainWindow> makeSplashWindow();

}  // namespace qox::app
