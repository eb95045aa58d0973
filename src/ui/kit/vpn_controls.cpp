/*
 * Passes the user interface's VPN requests on to the SDK, its connection manager and the firewall
 * helper. The manager is looked up again for each call instead of being kept, so one that appears
 * later is picked up. Calls made without an SDK or a manager still end in an orderly way: a status
 * of 0, a log line or an answer of false. Helper installation runs on a serial queue and reports
 * back through the main queue.
 */
#include "ui/kit/vpn_controls.h"

#include "engine/engine.h"
#include "engine/helper_comunicator.h"
#include "platform/log.h"
#include "platform/main_queue.h"

namespace qox::kit {

namespace {

// Wraps a completion so that its answer is posted to the main queue instead of being delivered in
// place. An empty completion yields a callable that does nothing, so callers need not check.
std::function<void(bool)> onMainQueue(std::function<void(bool)> completion) {
    return [completion = std::move(completion)](bool answer) {
        if (!completion) return;
        platform::MainQueue::async([completion, answer] { completion(answer); });
    };
}

}  // namespace

SdkVpnControls::SdkVpnControls(std::shared_ptr<sdk::VpnSdk> sdk)
    : sdk_(std::move(sdk)),
      installQueue_(std::make_shared<platform::SerialQueue>("com.qox.vpn.helper-install")) {}

std::shared_ptr<sdk::ConnectionManager> SdkVpnControls::manager(const char* action) const {
    auto manager = sdk_ ? sdk_->sharedManager() : nullptr;
    if (!manager) {
        platform::Log::line("VpnControls",
                            std::string("no connection manager; ") + action + " does nothing");
    }
    return manager;
}

// Does its own lookup instead of using manager(), which would write a log line at each status
// query made without a manager.
int SdkVpnControls::status() const {
    auto manager = sdk_ ? sdk_->sharedManager() : nullptr;
    return manager ? manager->status() : 0;
}

void SdkVpnControls::cancel() {
    if (auto found = manager("cancel")) found->cancel();
}

void SdkVpnControls::disconnect() {
    if (auto found = manager("disconnect")) found->disconnect();
}

void SdkVpnControls::reconnectAsNewAttempt(core::AppPreferences* preferences,
                                           const std::string& attemptId) {
    // No early return without a manager: the null pointer is handed to the engine, which takes the
    // decision.
    engine::Engine::reconnectAsNewAttempt(sdk_ ? sdk_->sharedManager() : nullptr, preferences,
                                          attemptId);
}

void SdkVpnControls::isHelperInstalled(std::function<void(bool)> completion) {
    if (!sdk_) {
        // Even this immediate answer goes through the main queue, so the caller's completion does
        // not run inside its own call.
        onMainQueue(std::move(completion))(false);
        return;
    }
    sdk_->firewallManager().checkHelper(onMainQueue(std::move(completion)));
}

void SdkVpnControls::isAnyFirewallEnabled(std::function<void(bool)> completion) {
    if (!sdk_) {
        onMainQueue(std::move(completion))(false);
        return;
    }
    // The completion is passed on without onMainQueue(); how it is delivered is up to the
    // communicator.
    engine::HelperComunicator(sdk_->firewallManager()).isAnyFirewallEnabled(std::move(completion));
}

void SdkVpnControls::installHelper(std::function<void(Result<bool>)> completion) {
    // The job holds its own reference to the SDK and does not capture `this`, so it can finish
    // after this object is gone.
    auto sdk = sdk_;
    installQueue_->async([sdk, completion = std::move(completion)] {
        // A missing SDK gives the value false, not an error, so the log line below is skipped.
        Result<bool> result = sdk ? sdk->firewallManager().installHelper() : Result<bool>(false);
        if (!result) {
            platform::Log::line("Helper tool could not be installed: " +
                                result.error().localizedDescription);
        }
        platform::MainQueue::async([completion, result] {
            if (completion) completion(result);
        });
    });
}

void SdkVpnControls::disableFirewall(std::function<void(bool)> stillOn) {
    if (!sdk_) {
        platform::Log::line("VpnControls", "no SDK; the firewall is left as it is");
        onMainQueue(std::move(stillOn))(false);
        return;
    }
    engine::HelperComunicator(sdk_->firewallManager()).disableFirewall(std::move(stillOn));
}

}  // namespace qox::kit
