#pragma once

#include "event_wait.h"

#include <chrono>

namespace qox::app::testing {

// Runs the event loop until `done` holds or the time-out passes; tells whether it held.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return qox::event_wait::runEventsUntil(done, timeout);
}

}  // namespace qox::app::testing
