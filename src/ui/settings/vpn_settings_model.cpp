/*
 * Turns the auto-connect choices into a box height, a drop-down index and stored preferences. The
 * rule list is the shared key: positions in it are the indexes that ruleIndex gives out and
 * chooseAutoConnectRule takes back.
 */
#include "ui/settings/vpn_settings_model.h"

#include <algorithm>

namespace qox::settings {

int VpnSettingsModel::autoConnectBoxHeight(bool reconnectOnLaunch, AutoConnectVia via) {
    // The switch is tested first, so a stored Location rule still gives 55 while auto-connect is
    // off.
    if (!reconnectOnLaunch) return kAutoConnectBoxOff;
    return via == AutoConnectVia::Location ? kAutoConnectBoxLocation : kAutoConnectBoxRule;
}

int VpnSettingsModel::autoConnectBoxHeight() const {
    return autoConnectBoxHeight(preferences_->reconnectOnLaunch(), preferences_->autoConnectVia());
}

const std::vector<VpnSettingsModel::AutoConnectVia>& VpnSettingsModel::autoConnectRules() {
    static const std::vector<AutoConnectVia> rules = {
        AutoConnectVia::AutoSelect, AutoConnectVia::LastConnected, AutoConnectVia::Location};
    return rules;
}

int VpnSettingsModel::ruleIndex(AutoConnectVia via) {
    // Recommended shares its title with AutoSelect.
    if (via == AutoConnectVia::Recommended) via = AutoConnectVia::AutoSelect;
    const auto& rules = autoConnectRules();
    // The distance from the start is the index: LastConnected gives 1. A value not in the list
    // would give the list's size, 3.
    return static_cast<int>(std::find(rules.begin(), rules.end(), via) - rules.begin());
}

void VpnSettingsModel::chooseAutoConnectRule(int index) {
    const auto& rules = autoConnectRules();
    // An index such as -1 or 3 changes nothing in the store.
    if (index < 0 || index >= static_cast<int>(rules.size())) return;
    const auto via = rules[static_cast<std::size_t>(index)];
    preferences_->setAutoConnectVia(via);
    // The default is written only when no location is stored, so choosing index 2 again keeps an
    // earlier pick.
    if (via == AutoConnectVia::Location && !autoConnectLocation()) {
        setAutoConnectLocation(defaultLocation());
    }
}

catalogue::Server VpnSettingsModel::defaultLocation() {
    return catalogue::Server("US", "United States", catalogue::ServerType::Country, "US");
}

std::optional<catalogue::Server> VpnSettingsModel::autoConnectLocation() const {
    return preferences_->autoConnectServer<catalogue::Server>();
}

void VpnSettingsModel::setAutoConnectLocation(const std::optional<catalogue::Server>& server) {
    preferences_->setAutoConnectServer(server);
}

void VpnSettingsModel::rewriteAdvancedKeys() {
    preferences_->setEnablePing(preferences_->enablePing());
    preferences_->setEnablePersonaliseServer(preferences_->enablePersonaliseServer());
    preferences_->setEnableIKS(preferences_->enableIKS());
}

}  // namespace qox::settings
