#include "engine/helper_comunicator.h"

#include "platform/main_queue.h"

namespace qox::engine {

void HelperComunicator::isAnyFirewallEnabled(bool answer, std::function<void(bool)> completion) {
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

}  // namespace qox::engine
