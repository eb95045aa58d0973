#pragma once

#include "../../engine/engine_test_support.h"

#include "core/localizer.h"
#include "platform/bundle.h"
#include "ui/kit/alert.h"
#include "ui/kit/vpn_controls.h"

#include <memory>

namespace qox::dashboard::test {

// The engine fixture with the dashboard's alert context over its own parts.
class EngineDashboardFixture : public engine::test::EngineFixture {
  protected:
    // The fixture's stores, tracker, timers, notification centre and SDK controls; the caller
    // adds the presenter, the catalogue and the engine.
    kit::AlertContext engineContext() {
        kit::AlertContext context;
        context.localizer = std::make_shared<core::Localizer>(
            std::make_shared<platform::Bundle>(QOX_RESOURCES_DIR));
        context.eventTracker = tracker_;
        context.user = user_;
        context.preservedPreferences = preferences_;
        context.appPreferences = appPreferences_;
        context.appManager = appManager_;
        context.timers = timers_;
        context.center = &center_;
        context.vpn = std::make_shared<kit::SdkVpnControls>(sdk_);
        return context;
    }
};

}  // namespace qox::dashboard::test
