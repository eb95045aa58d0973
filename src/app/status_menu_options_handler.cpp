#include "app/status_menu_options_handler.h"

#include "platform/log.h"

namespace qox::app {

StatusMenuOptionsHandler::StatusMenuOptionsHandler(Services services)
    : services_(std::move(services)), serialQueue_(kQueueLabel) {
    setupCoreClass();
    auto& center =
        services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
    fetchObserver_ = center.addScopedObserver(
        kFetchNotifications, [this](const platform::Notification&) { setupCoreClass(); });
}

void StatusMenuOptionsHandler::setupCoreClass() {
    serialQueue_.sync([this] { coreSetUp(); });
    semaphore_.wait();
}

void StatusMenuOptionsHandler::coreSetUp() {
    if (services_.startReachability) services_.startReachability();
    if (services_.initializeAnalytics) services_.initializeAnalytics();
    if (services_.engine) services_.engine->initializeSDK();
    semaphore_.signal();
}

std::string StatusMenuOptionsHandler::localized(const std::string& key) const {
    return services_.alerts.localizer ? services_.alerts.localizer->string(key) : key;
}

void StatusMenuOptionsHandler::checkForUpdate() {
    if (services_.engine && launch::LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        kit::Alert::make(services_.alerts)->showDisconnectBeforeUpdate();
        return;
    }
    kit::AlertAccessory accessory;
    if (services_.updateView) {
        accessory = services_.updateView(localized("update.check.alert.message"));
    }
    kit::Alert::make(services_.alerts)->show(localized("update.check.alert.title"), accessory);
    if (!services_.checkForUpdate) return;
    auto alerts = services_.alerts;
    auto title = localized("alert.title.error");
    services_.checkForUpdate(false,
                             [alerts, title](Result<launch::CheckUpdateVersionModel> result) {
                                 if (result)
                                     return;  // the initial screen answers the announced reply
                                 // A failed check is said as such, never as "up to date".
                                 auto alert = kit::Alert::make(alerts);
                                 alert->dismissAttachedSheet();
                                 alert->show(title, result.error().localizedDescription);
                             });
}

void StatusMenuOptionsHandler::contactSupport() {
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
