/*
 * Registers the makers of four settings scenes and gathers what each page is built over. The
 * services are moved into one shared, constant copy that the makers hold, so they stay alive after
 * registration returns. Stores and trackers come from functions called when a page is made, while
 * the SDK calls, timers and localizer are the same objects for the pages that use them.
 */
#include "ui/settings/vpn_settings_scenes.h"

#include "ui/settings/advanced_preferences_controller.h"
#include "ui/settings/protocols_alert_view_controller.h"
#include "ui/settings/protocols_view_controller.h"
#include "ui/settings/vpn_settings_view_controller.h"

#include <filesystem>
#include <system_error>

namespace qox::settings {

namespace {

// The store is made once and used twice, for the page and for its alerts; a second
// makePreferences() call would give the alerts another store object.
VpnPageServices pageServices(const VpnSettingsSceneServices& services) {
    VpnPageServices page;
    page.preferences = services.makePreferences();
    page.vpn = services.vpn;
    page.eventTracker = services.makeEventTracker();
    page.alerts = services.alertContext();
    // A reset from the page clears the store the page shows.
    page.alerts.preservedPreferences = page.preferences;
    page.timers = services.timers;
    page.localizer = services.localizer;
    page.runtime = services.runtime;
    return page;
}

}  // namespace

// The error_code overload reports a failed lookup as false instead of throwing, so a missing or
// unreadable folder counts as not installed.
bool RuntimeSupport::installed() const {
    std::error_code error;
    return !directory.empty() && std::filesystem::is_directory(directory, error);
}

// The path comes from a macro, so it is settled when the program is compiled.
std::string defaultRuntimeDirectory() {
    return QOX_RUNTIME_DIRECTORY;
}

void registerVpnSettingsScenes(VpnSettingsSceneServices services, kit::SceneRegistry& registry) {
    // Each maker that needs the services captures this pointer by value, which keeps them alive as
    // long as that maker exists.
    auto shared = std::make_shared<const VpnSettingsSceneServices>(std::move(services));
    registry.add(VPNSettingsViewController::kStoryboard, VPNSettingsViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     return new VPNSettingsViewController(pageServices(*shared), parent);
                 });
    registry.add(AdvancedPreferencesController::kStoryboard, AdvancedPreferencesController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     return new AdvancedPreferencesController(pageServices(*shared), parent);
                 });
    registry.add(ProtocolsViewController::kStoryboard, ProtocolsViewController::kScene,
                 [shared](QWidget* parent) -> QWidget* {
                     ProtocolsModel::Services model;
                     model.preservedPreference = shared->makePreferences();
                     model.appPreferences = shared->makeAppPreferences();
                     model.vpn = shared->vpn;
                     model.catalogue = shared->catalogue;
                     model.engine = shared->engine;
                     model.eventTracker = shared->makeEventTracker();
                     model.alerts = shared->alertContext();
                     model.timers = shared->timers;
                     model.reboot = shared->reboot;
                     // Taken before the move below: the order in which a call's arguments are
                     // evaluated is not fixed, so reading model.alerts there could come after the
                     // move.
                     auto& center = model.alerts.notificationCenter();
                     return new ProtocolsViewController(ProtocolsModel::create(std::move(model)),
                                                        shared->localizer, center, parent);
                 });
    registry.add(ProtocolsAlertViewController::kStoryboard, ProtocolsAlertViewController::kScene,
                 [](QWidget* parent) -> QWidget* {
                     return new ProtocolsAlertViewController(std::nullopt, parent);
                 });
}

}  // namespace qox::settings
