#pragma once

#include "catalogue/server.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/login_item.h"
#include "platform/notification_center.h"
#include "ui/kit/alert.h"
#include "ui/settings/sleep_assertion.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qox::settings {

// The stores and services behind the general and application settings pages, and the
// decisions both pages make. Every read goes to the store; nothing is cached.
class GeneralModel {
  public:
    // Posted after an appearance change; the dashboard's connect button restyles.
    static constexpr const char* kPreferencesChanged = "QoxVPNPreferences";
    // The application page's theme: 0 "System Default" (the app's dark), 1 "Dark", 2 "Light".
    static constexpr const char* kSelectedThemeTagKey = "selectedThemeTag";
    static constexpr const char* kAppleLanguagesKey = "AppleLanguages";
    static constexpr int kAutoConnectBoxHeight = 110;
    static constexpr int kAutoConnectBoxHeightWithLocation = 190;

    using AutoConnectVia = core::PreservedPreferences::AutoConnectVia;
    using Appearance = core::AppPreferences::Appearance;

    struct Services {
        std::shared_ptr<core::PreservedPreferences> preference;
        std::shared_ptr<core::AppPreferences> appPreferences;
        std::shared_ptr<core::EventTracker> eventTracker;
        // The autostart entry named by the launcher's identifier.
        std::shared_ptr<platform::LoginItem> loginItem;
        std::string launcherBundleIdentifier;
        std::shared_ptr<SleepAssertion> sleepAssertion;
        // The alerts, with the SDK's status in `alerts.vpn`.
        kit::AlertContext alerts;
    };

    explicit GeneralModel(Services services);

    core::PreservedPreferences& preference() const { return *services_.preference; }
    core::AppPreferences& appPreferences() const { return *services_.appPreferences; }

    // The stored interface language, "en" when none.
    std::string currentLanguageCode() const;
    void trackThemeChange(Appearance appearance);
    void trackLanguageChange(const std::string& current, const std::string& selected);
    // The language sheet ended: with a change (1) the system language list follows the stored
    // code, the change is tracked and the restart question shown on `window`.
    void languageSheetDidEnd(int response, const std::string& previousName,
                             const std::string& newName, const void* window);

    // The four options' titles, in order (AutoSelect and Recommended share one).
    static std::vector<std::string> autoConnectOptions();
    // The stored option; Location without a stored location stores the United States first.
    AutoConnectVia autoConnectSelectedOption();
    // The first option whose title matches (AutoSelect when none does) is stored.
    AutoConnectVia setAutoConnectSelectedOption(const std::string& title);
    std::optional<catalogue::Server> autoConnectLocation() const;
    void setAutoConnectLocation(const std::optional<catalogue::Server>& server);
    static catalogue::Server defaultLocation();
    // Leaving the page with Location chosen but no location stored goes back to AutoSelect.
    void pageDidDisappear();

    // Each answers the position the switch shows afterwards. A refusal keeps the stored
    // value, says so in the error alert and answers the previous position.
    bool setLaunchOnStartUp(bool on);
    bool setPreventSleep(bool on);
    void setHideDockIcon(bool on);

    // Stores the appearance, tracks it and posts the change.
    void setAppearance(Appearance appearance);
    // 0 when nothing or an unknown tag is stored.
    int selectedThemeTag() const;
    void setSelectedThemeTag(int tag);

    // Busy (connecting or connected): only the warning. Otherwise the confirmation whose first
    // button clears the account's settings.
    void clearPreferences(const void* window);
    // The application page asks through the popup manager.
    void clearPreferencesFromAppPage();
    // What a clear leaves behind, beyond the store's own reset. The application page's also
    // turns the automatic protocol on and the theme back to its first entry.
    void resetGeneralAfterClear();
    void resetAppSettingsAfterClear();

    bool isVpnBusy() const;

  private:
    void showPreferenceNotChanged();

    Services services_;
};

}  // namespace qox::settings
