/*
 * Reads the standard library's system and steady clocks directly, keeping no state between calls.
 */
#include "platform/clock.h"

namespace qox::platform {

Clock::WallTime SystemClock::now() const {
    return std::chrono::system_clock::now();
}

Clock::MonotonicTime SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

}  // namespace qox::platform
