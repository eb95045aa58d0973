/*
 * Holds the rules behind the general and application settings: it reads and writes the stored
 * preferences, asks the login item and the sleep assertion to act, and raises the alerts. Setters
 * that can fail return the value their switch should show, so a page can display the result
 * directly. The event tracker, login item, sleep assertion and localizer may be absent, but both
 * preference stores are used unchecked and must be there. The clear methods only raise an alert,
 * while the reset methods write the values that follow a clearing.
 */
#include "ui/settings/general_model.h"

#include "core/language_manager.h"
#include "platform/log.h"
#include "ui/kit/popup_manager.h"

namespace qox::settings {

namespace {

std::string appearanceName(GeneralModel::Appearance appearance) {
    switch (appearance) {
        case GeneralModel::Appearance::system:
            return "system";
        case GeneralModel::Appearance::light:
            return "light";
        case GeneralModel::Appearance::dark:
            return "dark";
    }
    // Catches a value the switch does not list, so the tracked event still carries a name.
    return "dark";
}

}  // namespace

GeneralModel::GeneralModel(Services services) : services_(std::move(services)) {}

// A missing code and an empty one are treated alike, so callers get the default language in both
// cases.
std::string GeneralModel::currentLanguageCode() const {
    const auto code = services_.appPreferences->preferredLanguageCode();
    return code && !code->empty() ? *code : core::LanguageManager::kDefaultLanguage;
}

void GeneralModel::trackThemeChange(Appearance appearance) {
    if (services_.eventTracker)
        services_.eventTracker->track(core::EventTracker::Event::appSetTheme,
                                      nlohmann::json{{"theme", appearanceName(appearance)}});
}

void GeneralModel::trackLanguageChange(const std::string& current, const std::string& selected) {
    if (services_.eventTracker)
        services_.eventTracker->track(
            core::EventTracker::Event::appChangeLanguage,
            nlohmann::json{{"current_language", current}, {"selected_language", selected}});
}

// Only response 1 goes on. The language written to the defaults comes from the stored code, not
// from newName, so the choice must be stored before this is called; the two names serve only the
// tracked event.
void GeneralModel::languageSheetDidEnd(int response, const std::string& previousName,
                                       const std::string& newName, const void* window) {
    if (response != 1) return;
    auto& defaults = *services_.appPreferences->defaults();
    (void)defaults.set(kAppleLanguagesKey, nlohmann::json::array({currentLanguageCode()}));
    trackLanguageChange(previousName, newName);
    kit::Alert::make(services_.alerts)->showChangeLanguage(window);
}

std::vector<std::string> GeneralModel::autoConnectOptions() {
    // Looked up now, not from the store's once-made list: the titles follow the language.
    std::vector<std::string> titles;
    for (auto via : {AutoConnectVia::AutoSelect, AutoConnectVia::Recommended,
                     AutoConnectVia::LastConnected, AutoConnectVia::Location})
        titles.push_back(core::PreservedPreferences::title(via));
    return titles;
}

// Reading can also write: if the option is Location and no server is stored, the default one is
// stored before Location is returned, so a caller then finds a server to show.
GeneralModel::AutoConnectVia GeneralModel::autoConnectSelectedOption() {
    const auto option = services_.preference->autoConnectVia();
    if (option == AutoConnectVia::Location && !autoConnectLocation())
        setAutoConnectLocation(defaultLocation());
    return option;
}

// The title is mapped back to its option, then read through the getter above, so choosing Location
// without a server stores the default in the same step.
GeneralModel::AutoConnectVia GeneralModel::setAutoConnectSelectedOption(const std::string& title) {
    services_.preference->setAutoConnectVia(
        core::PreservedPreferences::autoConnectViaFromTitle(title));
    return autoConnectSelectedOption();
}

std::optional<catalogue::Server> GeneralModel::autoConnectLocation() const {
    return services_.preference->autoConnectServer<catalogue::Server>();
}

void GeneralModel::setAutoConnectLocation(const std::optional<catalogue::Server>& server) {
    services_.preference->setAutoConnectServer(server);
}

catalogue::Server GeneralModel::defaultLocation() {
    return catalogue::Server("US", "United States", catalogue::ServerType::Country, "US");
}

// Location is of no use without a server, so a page left in that state falls back to AutoSelect.
void GeneralModel::pageDidDisappear() {
    if (services_.preference->autoConnectVia() == AutoConnectVia::Location &&
        !autoConnectLocation())
        services_.preference->setAutoConnectVia(AutoConnectVia::AutoSelect);
}

// Returns what the switch should show. A missing login item counts as a failure, and a failed
// request for true returns false. The preference is written only after the login item accepted the
// change, so a refusal leaves the stored value as it was.
bool GeneralModel::setLaunchOnStartUp(bool on) {
    const auto& id = services_.launcherBundleIdentifier;
    const Status done = !services_.loginItem ? Status(Error{"LoginItem", 1, "No login item"})
                                             : (on ? services_.loginItem->enable(id)
                                                   : services_.loginItem->disable(id));
    if (!done) {
        platform::Log::line("GeneralModel",
                            "Login item not changed: " + done.error().localizedDescription);
        showPreferenceNotChanged();
        return !on;
    }
    services_.preference->setLaunchOnStartUp(on);
    platform::Log::line(std::string(on ? "model.startOnLaunch(3): " : "model.startOnLaunch(4): ") +
                        (services_.preference->launchOnStartUp() ? "true" : "false"));
    return on;
}

// Switching off does not depend on a result. Switching on takes hold first and stores true only if
// that worked; otherwise false is stored, an alert is shown and the switch goes back.
bool GeneralModel::setPreventSleep(bool on) {
    if (!on) {
        services_.preference->setPreventSleep(false);
        if (services_.sleepAssertion) services_.sleepAssertion->release();
        return false;
    }
    const Status held =
        services_.sleepAssertion
            ? services_.sleepAssertion->hold()
            : Status(Error{"PowerAssertion", 1, "No way to keep the machine awake"});
    if (!held) {
        services_.preference->setPreventSleep(false);
        showPreferenceNotChanged();
        return false;
    }
    services_.preference->setPreventSleep(true);
    return true;
}

void GeneralModel::setHideDockIcon(bool on) {
    services_.appPreferences->setHideFromDock(on);
    if (on && services_.eventTracker)
        services_.eventTracker->track(core::EventTracker::Event::appHideDockIcon);
}

// The value is stored before the notification is posted, so observers that read it get the new
// appearance.
void GeneralModel::setAppearance(Appearance appearance) {
    trackThemeChange(appearance);
    services_.appPreferences->setAppearance(appearance);
    services_.alerts.notificationCenter().post(kPreferencesChanged);
}

// A stored tag outside 0 to 2 reads as 0, so 7 becomes the system entry. The check also comes
// before the narrowing to int, so the cast cannot lose anything.
int GeneralModel::selectedThemeTag() const {
    const auto tag = services_.appPreferences->defaults()->integerForKey(kSelectedThemeTagKey);
    return tag >= 0 && tag <= 2 ? static_cast<int>(tag) : 0;
}

void GeneralModel::setSelectedThemeTag(int tag) {
    (void)services_.appPreferences->defaults()->set(
        kSelectedThemeTagKey, static_cast<std::int64_t>(tag >= 0 && tag <= 2 ? tag : 0));
}

// A connection still being made counts as busy too. Without VPN controls a status of 0 is compared
// instead.
bool GeneralModel::isVpnBusy() const {
    const int status = services_.alerts.vpn ? services_.alerts.vpn->status() : 0;
    return status == kit::VpnControls::kConnecting || status == kit::VpnControls::kConnected;
}

void GeneralModel::clearPreferences(const void* window) {
    auto alert = kit::Alert::make(services_.alerts);
    if (isVpnBusy()) {
        alert->showClearPreferencesWhileConnected();
        return;
    }
    alert->showClearPreferences(window);
}

// The same decision as clearPreferences(), shown through the pop-up manager. The preference store
// is handed to the alert, as nothing is cleared here.
void GeneralModel::clearPreferencesFromAppPage() {
    kit::PopupManager popups(services_.alerts.presenter);
    if (isVpnBusy()) {
        popups.showClearPreferencesConnectedAlert();
        return;
    }
    popups.showClearPreferencesAlert(services_.preference);
}

void GeneralModel::resetGeneralAfterClear() {
    auto& preference = *services_.preference;
    preference.setLaunchOnStartUp(true);
    preference.setAutomaticallyCheckForUpdate(true);
    setAutoConnectLocation(std::nullopt);
    // Recommended is set after the server was removed. The getter this runs through adds a default
    // server only for Location, so none comes back.
    setAutoConnectSelectedOption(core::PreservedPreferences::title(AutoConnectVia::Recommended));
    services_.appPreferences->setHideFromDock(false);
}

// Unlike the general reset, this leaves the auto-connect choice alone and resets reconnecting, the
// protocol and the theme tag. The tag is only stored; the caller has to apply the look.
void GeneralModel::resetAppSettingsAfterClear() {
    auto& preference = *services_.preference;
    preference.setLaunchOnStartUp(true);
    preference.setAutomaticallyCheckForUpdate(true);
    preference.setReconnectOnLaunch(false);
    services_.appPreferences->setHideFromDock(false);
    preference.setAutomaticProtocol(true);
    setSelectedThemeTag(0);
}

void GeneralModel::showPreferenceNotChanged() {
    const auto& localizer = services_.alerts.localizer;
    // Without a localizer the key itself is shown, so the alert still appears with some text.
    auto text = [&](const char* key) { return localizer ? localizer->string(key) : key; };
    kit::Alert::make(services_.alerts)
        ->showCritical(text("alert.title.error"),
                       text("settings.preference-not-changed.alert.message"));
}

}  // namespace qox::settings
