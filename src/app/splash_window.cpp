/*
 * Makes a main window, sets a splash controller as its content and hands the caller ownership.
 */
#include "app/splash_window.h"

#include "ui/launch/splash_view_controller.h"

namespace qox::app {

std::unique_ptr<MainWindow> makeSplashWindow() {
    auto window = std::make_unique<MainWindow>();
    window->setContent(new launch::SplashViewController(nullptr, window.get()));
    return window;
}

}  // namespace qox::app
