#pragma once

#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "platform/timer_scheduler.h"
#include "ui/kit/alert.h"
#include "ui/kit/scene_registry.h"
#include "ui/settings/system_reboot.h"
#include "ui/settings/vpn_page_services.h"
#include "ui/settings/vpn_sdk_calls.h"

#include <functional>
#include <memory>

namespace qox::settings {

// What the VPN settings, protocols and advanced pages are made from. Stores and trackers are
// made fresh for each page.
struct VpnSettingsSceneServices {
    std::function<std::shared_ptr<core::PreservedPreferences>()> makePreferences;
    std::function<std::shared_ptr<core::AppPreferences>()> makeAppPreferences;
    std::function<std::shared_ptr<core::EventTracker>()> makeEventTracker;
    std::function<kit::AlertContext()> alertContext;
    std::shared_ptr<VpnSdkCalls> vpn;
    std::shared_ptr<catalogue::EngineDataFetcher> catalogue;
    std::shared_ptr<catalogue::EngineFacade> engine;
    std::shared_ptr<platform::TimerScheduler> timers;
    std::shared_ptr<SystemReboot> reboot;
    std::shared_ptr<const core::Localizer> localizer;
    RuntimeSupport runtime;
};

// The folder of the Qt 6 runtime of the build's architecture under /usr/lib.
std::string defaultRuntimeDirectory();

// Registers the VPN settings page ("Preferences"/"VPNSettingsViewController"), the protocols
// page ("Protocols"/"ProtocolStoryboardID"), the advanced page
// ("AdvancedPreferences"/"AdvancedStoryboardID") and the protocol sheet
// ("Protocol"/"ProtocolsAlertViewController").
void registerVpnSettingsScenes(VpnSettingsSceneServices services,
                               kit::SceneRegistry& registry = kit::SceneRegistry::shared());

}  // namespace qox::settings
