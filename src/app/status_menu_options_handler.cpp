/*
 * Runs the outside services' set-up on a serial queue and forwards the menu actions to the
 * injected services. The support and FAQ actions try the window's own tab first and fall back to
 * the browser.
 */
#include "app/status_menu_options_handler.h"

#include "platform/log.h"

namespace qox::app {

StatusMenuOptionsHandler::StatusMenuOptionsHandler(Services services)
    : services_(std::move(services)),
      updateCheck_({services_.engine, services_.alerts, services_.checkForUpdate,
                    services_.updateView, services_.preference}),
      serialQueue_(kQueueLabel) {
    setupCoreClass();
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    // Registered after the first set-up. The callback captures this; the scoped observer is
    // declared last and so destroyed first, before the members the callback uses.
    fetchObserver_ = center.addScopedObserver(
        kFetchNotifications, [this](const platform::Notification&) { setupCoreClass(); });
}

void StatusMenuOptionsHandler::setupCoreClass() {
    serialQueue_.sync([this] { coreSetUp(); });
    // Takes the one signal coreSetUp() gives: the count goes 0, 1, 0, so repeated set-ups leave no
    // spare signals behind.
    semaphore_.wait();
}

void StatusMenuOptionsHandler::coreSetUp() {
    if (services_.startReachability) services_.startReachability();
    if (services_.initializeAnalytics) services_.initializeAnalytics();
    if (services_.engine) services_.engine->initializeSDK();
    semaphore_.signal();
}

void StatusMenuOptionsHandler::checkForUpdate() {
    updateCheck_.runUpdateCheck();
}

void StatusMenuOptionsHandler::contactSupport() {
    // An empty callable and a false answer both lead to the browser.
    if (services_.showSupportTab && services_.showSupportTab(false)) return;
    if (services_.workspace && services_.supportAnswersUrl) {
        services_.workspace->openUrl(services_.supportAnswersUrl());
    }
}

void StatusMenuOptionsHandler::showFaq() {
    if (services_.showSupportTab && services_.showSupportTab(true)) return;
    if (services_.workspace && services_.websiteLightUrl) {
        services_.workspace->openUrl(services_.websiteLightUrl());
    }
}

void StatusMenuOptionsHandler::logout() {
    if (services_.logout) services_.logout();
}

}  // namespace qox::app
