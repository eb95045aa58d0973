#pragma once

#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "ui/kit/alert.h"
#include "ui/settings/vpn_sdk_calls.h"

#include <functional>
#include <memory>
#include <optional>

namespace qox::settings {

// What the kill switch must show after a step of a change.
struct KillSwitchShown {
    bool on = false;
    // Refused while connecting or connected: the stored value is shown again.
    bool refused = false;
    // Set after an install attempt: whether the helper is there now.
    std::optional<bool> helperInstalled;
    bool operator==(const KillSwitchShown&) const = default;
};

// The kill switch of the VPN settings and advanced pages. Turning it on makes sure the helper
// answers (installing it when it does not); turning it off lifts the firewall. Every store
// write happens on the main queue, where the SDK's answers arrive.
class KillSwitchModel : public std::enable_shared_from_this<KillSwitchModel> {
  public:
    struct Services {
        std::shared_ptr<core::PreservedPreferences> preferences;
        std::shared_ptr<VpnSdkCalls> vpn;
        std::shared_ptr<core::EventTracker> eventTracker;
        kit::AlertContext alerts;  // the refusal's sheet
    };

    static std::shared_ptr<KillSwitchModel> create(Services services);
    explicit KillSwitchModel(Services services) : services_(std::move(services)) {}

    bool enabled() const { return services_.preferences->enableIKS(); }
    // The user flipped the switch to `on`; `shown` runs once per settled step (on the main
    // queue). `window` hosts the refusal's sheet.
    void switchTo(bool on, const void* window, std::function<void(KillSwitchShown)> shown);

  private:
    void helperChecked(bool ready, const std::function<void(KillSwitchShown)>& shown);
    void installed(const Result<bool>& result, const std::function<void(KillSwitchShown)>& shown);
    void trackToggle();

    Services services_;
};

}  // namespace qox::settings
