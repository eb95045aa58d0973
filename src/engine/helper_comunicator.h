#pragma once

#include "sdk/firewall_manager.h"

#include <functional>
#include <memory>

namespace qox::engine {

// The engine's one way to the kill-switch firewall for everything above the SDK: the state
// listener after a drop, the dashboard, the alerts, the settings and the quit. Answers that
// reach the interface arrive on the main queue.
class HelperComunicator {
  public:
    explicit HelperComunicator(sdk::FirewallManager& firewall) : firewall_(firewall) {}

    // Turns the helper's yes/no answer into one answer: a yes is checked again with
    // is-any-firewall-enabled.
    void isAnyFirewallEnabled(bool answer, std::function<void(bool)> completion);
    // Asks the helper's yes/no query first; false without a helper.
    void isAnyFirewallEnabled(std::function<void(bool)> completion);
    // Lifts the rules. The disable counts at once, so an enable decided before it (the kill
    // switch's delayed turn) loads nothing afterwards. `stillOn` (optional) learns whether rules
    // stay loaded: a failed disable alone proves nothing, since without a helper (a kill switch
    // never turned on) every disable fails, so rules count when the helper reports them loaded,
    // or, with no helper left to ask, when the ones it loaded for us were never lifted.
    void disableFirewall(std::function<void(bool stillOn)> stillOn = {});

  private:
    sdk::FirewallManager& firewall_;
};

}  // namespace qox::engine
