#pragma once

#include "platform/fakes.h"
#include "platform/timer_scheduler.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qox::platform {

// Timers driven by a FakeClock for deterministic tests: nothing fires until the test calls
// advance() or runDue(), and then due tasks run on the calling thread, in due-time order
// (ties in the order they were armed), with the clock set to each timer's due time.
class FakeTimerScheduler : public TimerScheduler {
  public:
    explicit FakeTimerScheduler(FakeClock& clock);

    TimerHandle scheduleOnce(std::chrono::milliseconds delay, Task task) override;
    TimerHandle scheduleRepeating(std::chrono::milliseconds interval, Task task) override;

    // Moves the clock forward by `duration`, firing every timer that falls due on the way,
    // a repeating one as many times as it is due. Returns the number of firings.
    std::size_t advance(std::chrono::nanoseconds duration);
    // Fires what is due at the clock's current time.
    std::size_t runDue() { return advance(std::chrono::nanoseconds(0)); }
    // Timers that may still fire.
    std::size_t pendingCount() const;

  private:
    struct Entry {
        Clock::MonotonicTime due;
        std::uint64_t sequence = 0;
        std::chrono::nanoseconds interval{0};  // zero for a one-shot timer
        std::shared_ptr<Task> task;
        std::shared_ptr<FlagTimerControl> control;
    };

    TimerHandle add(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval, Task task);

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace qox::platform
