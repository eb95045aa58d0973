#pragma once

namespace qox::settings {

// Where the preferences' scenes live in the kit's scene registry, and the segues that open the
// window. The pages of other folders are found by these names; a missing one shows empty.
struct SettingsScenes {
    static constexpr const char* kPreferences = "Preferences";
    static constexpr const char* kWindow = "PreferencesWindowController";
    static constexpr const char* kContainer = "Preferences1ViewController";
    static constexpr const char* kVpnSettings = "VPNSettingsViewController";
    static constexpr const char* kAppSettings = "AppSettingsViewController";

    static constexpr const char* kGeneral = "General";
    static constexpr const char* kGeneralScene = "GeneralStoryboardID";
    static constexpr const char* kProtocols = "Protocols";
    static constexpr const char* kProtocolsScene = "ProtocolStoryboardID";
    static constexpr const char* kAdvanced = "AdvancedPreferences";
    static constexpr const char* kAdvancedScene = "AdvancedStoryboardID";
    static constexpr const char* kLanguages = "Languages";
    static constexpr const char* kLanguagesScene = "LanguagesStoryboardID";
    static constexpr const char* kAbout = "About";
    static constexpr const char* kAboutScene = "AboutVCStoryboardID";

    static constexpr const char* kSettingsLocation = "SettingsLocation";
    static constexpr const char* kSettingsLocationScene = "SettingsLocationVC";

    // Both open the one preferences window; their prepare hook sets "selectedTab".
    static constexpr const char* kSeguePreferences = "seguePreferences";
    static constexpr const char* kPreferencesSegue = "PreferencesSegue";
};

}  // namespace qox::settings
