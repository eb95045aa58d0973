/*
 * Registers a factory for each settings scene and the segues that open the preferences window.
 * Pages are not built here: the kit's scene registry keeps the factories, which draw stores and
 * models from one shared services record when they run. openPreferences() goes through the segue
 * registry, so registerSettingsScenes() has to run before it.
 */
#include "ui/settings/settings_registration.h"

#include "ui/kit/scene_registry.h"
#include "ui/kit/segue_registry.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/app_settings_view_controller.h"
#include "ui/settings/general_view_controller.h"
#include "ui/settings/languages_view_controller.h"
#include "ui/settings/preferences1_view_controller.h"
#include "ui/settings/preferences_window_controller.h"
#include "ui/settings/settings_scenes.h"

namespace qox::settings {

namespace {

// The main window's pages live in its own storyboard; the settings page is the container.
constexpr const char* kMainStoryboard = "Main";
// A lookup key: it has to match the name under which the main window asks for its settings page.
constexpr const char* kMainSettingsPage = "PreferencesViewController";

}  // namespace

void registerSettingsScenes(SettingsSceneServices services) {
    // The factories outlive this call and can run many times, so they share ownership of the
    // record and never move anything out of it.
    auto shared = std::make_shared<SettingsSceneServices>(std::move(services));
    auto texts = [shared] { return SettingsTexts(shared->localizer); };
    auto& scenes = kit::SceneRegistry::shared();
    using S = SettingsScenes;
    scenes.add(S::kGeneral, S::kGeneralScene, [shared, texts](QWidget* parent) -> QWidget* {
        return new GeneralViewController(std::make_shared<GeneralModel>(shared->general()),
                                         shared->languageCodes, texts(), parent);
    });
    scenes.add(S::kPreferences, S::kAppSettings, [shared, texts](QWidget* parent) -> QWidget* {
        return new AppSettingsViewController(
            std::make_shared<GeneralModel>(shared->general()), texts(), shared->about.shortVersion,
            shared->about.checkForUpdate, shared->update(), parent);
    });
    scenes.add(S::kLanguages, S::kLanguagesScene, [shared, texts](QWidget* parent) -> QWidget* {
        return new LanguagesViewController(shared->languages(), texts(), parent);
    });
    scenes.add(S::kAbout, S::kAboutScene, [shared, texts](QWidget* parent) -> QWidget* {
        return new AboutViewController(shared->about, texts(), parent);
    });
    // Captures only texts, which itself holds the shared record, so the localizer stays alive for
    // this factory too. The same factory serves both registrations below.
    auto container = [texts](QWidget* parent) -> QWidget* {
        return new Preferences1ViewController(texts(), parent);
    };
    scenes.add(S::kPreferences, S::kContainer, container);
    scenes.add(kMainStoryboard, kMainSettingsPage, container);
    // One window: a segue while it is open brings that one forward.
    scenes.add(S::kPreferences, S::kWindow, [shared, texts](QWidget*) -> QWidget* {
        // The result may be a window that already exists, so a caller must not assume a fresh one.
        // The parent is ignored, as the window stands on its own.
        if (auto* open = PreferencesWindowController::openWindow()) return open;
        return new PreferencesWindowController(shared->appPreferences(), texts());
    });
    auto& segues = kit::SegueRegistry::shared();
    // Both identifiers lead to the same scene, so either one opens the same single window.
    for (const char* identifier : {S::kSeguePreferences, S::kPreferencesSegue})
        segues.add(identifier, {S::kPreferences, S::kWindow, kit::SegueKind::Window});
}

void openPreferences(std::optional<int> tab) {
    QWidget* source = kit::WindowRegistry::shared().firstWindow();
    kit::SegueRegistry::shared().perform(SettingsScenes::kSeguePreferences, source,
                                         [tab](QWidget* destination) {
                                             // With tab 2 the property becomes 2, on a new window
                                             // or on the one already open. Without a tab it is
                                             // left untouched, so an open window stays on its
                                             // current page.
                                             if (tab) destination->setProperty("selectedTab", *tab);
                                         });
}

}  // namespace qox::settings
