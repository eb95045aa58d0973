#pragma once

#include <chrono>

namespace qox::platform {

// Wall time for records and events, monotonic time for measuring intervals. Code that needs
// either takes a Clock so tests can pin and move time.
class Clock {
  public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
};

class SystemClock : public Clock {
  public:
    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
};

}  // namespace qox::platform
