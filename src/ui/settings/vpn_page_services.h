#pragma once

#include "core/event_tracker.h"
#include "core/localizer.h"
#include "core/preserved_preferences.h"
#include "platform/timer_scheduler.h"
#include "ui/kit/alert.h"
#include "ui/settings/vpn_sdk_calls.h"

#include <memory>
#include <string>

namespace qox::settings {

// The runtime the application needs, and the vendor's page about it.
struct RuntimeSupport {
    std::string directory;   // present when the runtime is installed
    std::string supportUrl;  // empty: the row is hidden

    bool installed() const;
};

// What the VPN settings and advanced pages are built over; the stores are fresh per page.
struct VpnPageServices {
    std::shared_ptr<core::PreservedPreferences> preferences;
    std::shared_ptr<VpnSdkCalls> vpn;
    std::shared_ptr<core::EventTracker> eventTracker;
    kit::AlertContext alerts;  // the sheets, the workspace and the notification center
    std::shared_ptr<platform::TimerScheduler> timers;
    std::shared_ptr<const core::Localizer> localizer;
    RuntimeSupport runtime;
};

}  // namespace qox::settings
