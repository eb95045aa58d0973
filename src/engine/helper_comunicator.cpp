/*
 * Asks the firewall manager about the kill switch's rules and has them lifted, chaining its
 * callbacks into one yes/no answer that is handed over on the main queue.
 */
#include "engine/helper_comunicator.h"

#include "platform/log.h"
#include "platform/main_queue.h"

namespace qox::engine {

void HelperComunicator::isAnyFirewallEnabled(bool answer, std::function<void(bool)> completion) {
    // Both outcomes go through this one hop, so a caller gets its answer asynchronously even when
    // no query is needed.
    auto deliver = [completion = std::move(completion)](bool enabled) {
        platform::MainQueue::async([completion, enabled] {
            if (completion) completion(enabled);
        });
    };
    if (!answer) {
        deliver(false);
        return;
    }
    firewall_.isAnyFirewallEnabled(deliver);
}

void HelperComunicator::isAnyFirewallEnabled(std::function<void(bool)> completion) {
    // The manager lives as long as the SDK that owns it, past the answers its queue gives.
    auto& firewall = firewall_;
    // Captures the manager and not `this`: callers use temporary communicators that are gone when
    // the answer comes, so a new one is built for the second step.
    firewall.checkHelper([&firewall, completion = std::move(completion)](bool answer) {
        HelperComunicator(firewall).isAnyFirewallEnabled(answer, completion);
    });
}

void HelperComunicator::disableFirewall(std::function<void(bool)> stillOn) {
    auto& firewall = firewall_;
    firewall.disableFirewall([&firewall, stillOn = std::move(stillOn)](bool disabled) {
        if (disabled) {
            if (stillOn) platform::MainQueue::async([stillOn] { stillOn(false); });
            return;
        }
        platform::Log::line("HelperComunicator", "the firewall could not be switched off");
        // Without a listener for the answer the follow-up queries would serve nobody.
        if (!stillOn) return;
        firewall.checkHelper([&firewall, stillOn](bool answers) {
            if (answers) {
                HelperComunicator(firewall).isAnyFirewallEnabled(true, stillOn);
                return;
            }
            // The rules outlive a helper that died or was removed after loading them.
            const bool loaded = firewall.holdsLoadedRules();
            platform::MainQueue::async([stillOn, loaded] { stillOn(loaded); });
        });
    });
}

}  // namespace qox::engine
