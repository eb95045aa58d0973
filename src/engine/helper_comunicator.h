#pragma once

#include "sdk/firewall_manager.h"

#include <functional>
#include <memory>

namespace qox::engine {

// Turns the firewall manager's yes/no query into one answer for the dashboard: a yes is
// checked again with is-any-firewall-enabled. Both answers arrive on the main queue.
class HelperComunicator {
  public:
    explicit HelperComunicator(sdk::FirewallManager& firewall) : firewall_(firewall) {}

    void isAnyFirewallEnabled(bool answer, std::function<void(bool)> completion);

  private:
    sdk::FirewallManager& firewall_;
};

}  // namespace qox::engine
