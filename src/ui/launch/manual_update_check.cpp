/*
 * Runs the update check a user asks for, in a fixed order: a busy VPN stops it with an alert,
 * otherwise the manual mark is set, the checking sheet shown and the check sent.
 */
#include "ui/launch/manual_update_check.h"

namespace qox::launch {

ManualUpdateCheck::ManualUpdateCheck(Services services) : services_(std::move(services)) {}

std::string ManualUpdateCheck::localized(const std::string& key) const {
    return services_.alerts.localizer ? services_.alerts.localizer->string(key) : key;
}

void ManualUpdateCheck::runUpdateCheck() {
    if (LaunchEngine::isBusy(services_.engine->vpnStatus())) {
        kit::Alert::make(services_.alerts)->showDisconnectBeforeUpdate();
        return;
    }
    services_.preference->setManuallyCheckForUpdate(true);
    kit::Alert::make(services_.alerts)
        ->show(localized("update.check.alert.title"),
               services_.updateView(localized("update.check.alert.message")), kCheckingSheet);
    // The completion holds copies of the alert context and title instead of `this`, so it still
    // works if this object is gone when the reply comes.
    auto alerts = services_.alerts;
    auto title = localized("alert.title.error");
    services_.checkForUpdate(false, [alerts, title](Result<CheckUpdateVersionModel> result) {
        if (result) return;  // the initial screen answers the announced reply
        // A failed check is said as such, never as "up to date".
        auto alert = kit::Alert::make(alerts);
        alert->dismissSheet(kCheckingSheet);
        alert->show(title, alert->errorText(result.error()));
    });
}

}  // namespace qox::launch
