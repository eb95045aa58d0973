/*
 * Fills one set of settings services from the object graph and hands it to the settings
 * registration. Some entries are callables that query the graph when they are invoked, others are
 * values read once during this call.
 */
#include "app/settings_wiring.h"

#include "core/language_manager.h"
#include "ui/settings/language_names.h"
#include "ui/settings/settings_registration.h"

namespace qox::app {

void registerSettings(std::shared_ptr<AppGraph> g, std::function<void()> checkForUpdate,
                      std::function<std::shared_ptr<settings::UpdateModel>()> update,
                      std::shared_ptr<settings::SleepAssertion> sleepAssertion) {
    // The graph's alert context carries its one set of SDK controls.
    auto alerts = [g] { return g->alertContext(); };
    settings::SettingsSceneServices services;
    // Capturing g by value keeps the graph alive for as long as the registered services hold this
    // callable. The general page's services are assembled anew on each call.
    services.general = [g, alerts, sleepAssertion] {
        settings::GeneralModel::Services general;
        general.preference = g->makePreferences();
        general.appPreferences = g->makeAppPreferences();
        general.eventTracker = g->makeDefaultEventTracker();
        general.loginItem = g->loginItem();
        general.launcherBundleIdentifier = g->bundleConfiguration().launcherBundleIdentifier();
        general.sleepAssertion = sleepAssertion;
        general.alerts = alerts();
        return general;
    };
    services.appPreferences = [g] { return g->makeAppPreferences(); };
    services.update = std::move(update);
    services.languages = [alerts] {
        return std::make_shared<settings::LanguagesPageModel>(core::LanguageManager::shared(),
                                                              alerts());
    };
    // Read once here, unlike the link below, which is decorated at each call.
    services.about.shortVersion = g->bundleConfiguration().shortVersion();
    services.about.checkForUpdate = std::move(checkForUpdate);
    services.about.workspace = g->workspace();
    services.about.whatIsAVpnUrl = [g] { return g->decoratedLink(core::WebLink::WhatIsAVPN); };
    services.languageCodes = settings::bundleLocalizations(g->bundle()->resourcePath());
    services.localizer = g->localizer();
    // Moved away as the last step, so each field has to be set above this line.
    settings::registerSettingsScenes(std::move(services));
}

}  // namespace qox::app
