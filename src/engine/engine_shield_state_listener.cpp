/*
 * Writes the blockers' status changes and counters to the log and keeps no state of its own.
 */
#include "engine/engine_shield_state_listener.h"

#include "platform/log.h"

#include <string>

namespace qox::engine {

void EngineShieldStateListener::didChangeBlockerStatus(int status,
                                                       const std::optional<Error>& error,
                                                       const std::optional<std::string>& message) {
    // Status 1 with nothing else reads "status 1, error none, message none".
    platform::Log::line("Shield", "status " + std::to_string(status) + ", error " +
                                      (error ? error->localizedDescription : "none") +
                                      ", message " + message.value_or("none"));
}

void EngineShieldStateListener::didReceiveBlockerData(
    const std::optional<sdk::BlockerCounters>& counters) {
    // Missing counters print as "none", which keeps them apart from a real total of 0.
    platform::Log::line(
        "Shield", "total blocked " +
                      (counters ? std::to_string(counters->totalBlocked) : std::string("none")));
}

}  // namespace qox::engine
