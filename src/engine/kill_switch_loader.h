#pragma once

#include "engine/engine.h"
#include "sdk/connection_records.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace qox::engine {

// Has the firewall manager load the kill switch's rules for a connected location, and keeps
// trying, with a growing pause, while a load fails (the helper may answer that it had no turn
// at the rules in time): as long as the setting is on, no disable came after the load was
// decided on and the connection's ticket stands (a disconnection ends the tries). The outcome
// is the runtime's kill-switch hold, announced on every change.
class KillSwitchLoader {
  public:
    struct Attempt {
        std::optional<sdk::Location> location;
        std::uint64_t ticket = 0;       // the runtime's pending enable
        std::uint64_t disableMark = 0;  // the firewall manager's, when the load was decided on
        int failures = 0;               // failed loads before this one
    };

    // The pause before the next load after `failures` failed ones; none once the tries ran out.
    static std::optional<std::chrono::milliseconds> retryDelay(int failures);

    // `services` need the SDK, the runtime, the stores and the timers.
    static void load(const Engine::Services& services, Attempt attempt);

  private:
    static void loaded(const Engine::Services& services, Attempt attempt, bool enabled);
    static void announce(const Engine::Services& services, KillSwitchHold hold);
};

}  // namespace qox::engine
