#pragma once

#include "core/app_preferences.h"
#include "core/localizer.h"
#include "ui/settings/about_view_controller.h"
#include "ui/settings/general_model.h"
#include "ui/settings/languages_page_model.h"
#include "ui/settings/update_model.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qox::settings {

// What the preferences' scenes are made over. Each page gets fresh stores when it is made.
struct SettingsSceneServices {
    std::function<GeneralModel::Services()> general;
    std::function<std::shared_ptr<core::AppPreferences>()> appPreferences;
    std::function<std::shared_ptr<LanguagesPageModel>()> languages;
    // The application's one update routine, which the update window shows too.
    std::function<std::shared_ptr<UpdateModel>()> update;
    AboutViewController::Services about;
    // The interface languages the application ships ("en", "pl").
    std::vector<std::string> languageCodes;
    std::shared_ptr<const core::Localizer> localizer;
};

// Puts the general, application, languages and about pages, the settings container (also as
// the main window's settings page) and the preferences window into the kit's scene registry,
// and the two segues that open the window into its segue registry.
void registerSettingsScenes(SettingsSceneServices services);

// Opens the preferences window, or brings the open one forward, on `tab` (none: as it is).
void openPreferences(std::optional<int> tab);

}  // namespace qox::settings
