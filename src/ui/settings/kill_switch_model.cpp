/*
 * Carries a flip of the kill switch through to the stored setting, the firewall and the helper,
 * and reports the outcome through `shown`. A busy VPN refuses the change and off is settled at
 * once, while on goes from switchTo() to helperChecked() and, if the helper does not answer, on to
 * installed(). The setting is stored as on only once the helper is there.
 */
#include "ui/settings/kill_switch_model.h"

#include "platform/log.h"

namespace qox::settings {

namespace {
using Event = core::EventTracker::Event;
constexpr const char* kComponent = "KillSwitch";
}  // namespace

std::shared_ptr<KillSwitchModel> KillSwitchModel::create(Services services) {
    return std::make_shared<KillSwitchModel>(std::move(services));
}

// Reads the stored value, so callers write the store first; otherwise the old state would be
// tracked.
void KillSwitchModel::trackToggle() {
    services_.eventTracker->track(Event::appToggleIks,
                                  nlohmann::json{{"status", enabled() ? "enabled" : "disabled"}});
}

void KillSwitchModel::switchTo(bool on, const void* window,
                               std::function<void(KillSwitchShown)> shown) {
    if (services_.vpn->isBusy()) {
        kit::Alert::make(services_.alerts)->showKillSwitchCannotChange(window);
        shown({enabled(), true, std::nullopt});
        return;
    }
    platform::Log::line(kComponent, std::string("IKS Status: ") + (on ? "true" : "false"));
    if (!on) {
        services_.preferences->setEnableIKS(false);
        shown({false, false, std::nullopt});
        trackToggle();
        services_.vpn->disableFirewall();
        return;
    }
    // The pending answer does not keep the model alive; once the model is gone, `shown` is not
    // called. weak_from_this() needs a shared_ptr owner, which create() provides.
    std::weak_ptr<KillSwitchModel> weak = weak_from_this();
    services_.vpn->checkHelper([weak, shown](bool ready) {
        if (auto self = weak.lock()) self->helperChecked(ready, shown);
    });
}

void KillSwitchModel::helperChecked(bool ready, const std::function<void(KillSwitchShown)>& shown) {
    // With no helper this stores false, so enabled() reads off while the install runs, and `shown`
    // waits for its result.
    services_.preferences->setEnableIKS(ready);
    if (ready) {
        shown({true, false, std::nullopt});
        trackToggle();
        return;
    }
    std::weak_ptr<KillSwitchModel> weak = weak_from_this();
    services_.vpn->installHelper([weak, shown](Result<bool> result) {
        if (auto self = weak.lock()) self->installed(result, shown);
    });
}

void KillSwitchModel::installed(const Result<bool>& result,
                                const std::function<void(KillSwitchShown)>& shown) {
    if (!result) {
        platform::Log::line(kComponent,
                            "helper install failed: " + result.error().localizedDescription);
    }
    // An error and a successful answer of false both count as not installed.
    const bool ok = result && result.value();
    services_.preferences->setEnableIKS(ok);
    shown({ok, false, ok});
    if (ok) trackToggle();
    services_.eventTracker->track(Event::appHelpertool,
                                  nlohmann::json{{"installed", ok ? "true" : "false"}});
}

}  // namespace qox::settings
