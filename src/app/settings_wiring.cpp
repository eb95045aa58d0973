#include "app/settings_wiring.h"

#include "core/language_manager.h"
#include "ui/kit/vpn_controls.h"
#include "ui/settings/language_names.h"
#include "ui/settings/settings_registration.h"

namespace qox::app {

void registerSettings(std::shared_ptr<AppGraph> g, std::function<void()> checkForUpdate,
                      std::shared_ptr<settings::SleepAssertion> sleepAssertion) {
    auto vpn = std::make_shared<kit::SdkVpnControls>(g->sdk());
    auto alerts = [g, vpn] {
        kit::AlertContext context = g->alertContext();
        context.vpn = vpn;
        return context;
    };
    settings::SettingsSceneServices services;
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
    services.languages = [alerts] {
        return std::make_shared<settings::LanguagesPageModel>(core::LanguageManager::shared(),
                                                              alerts());
    };
    services.about.shortVersion = g->bundleConfiguration().shortVersion();
    services.about.checkForUpdate = std::move(checkForUpdate);
    services.about.workspace = g->workspace();
    services.about.whatIsAVpnUrl = [g] { return g->decoratedLink(core::WebLink::WhatIsAVPN); };
    services.languageCodes = settings::bundleLocalizations(g->bundle()->resourcePath());
    services.localizer = g->localizer();
    settings::registerSettingsScenes(std::move(services));
}

}  // namespace qox::app
