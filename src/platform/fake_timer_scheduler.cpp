/*
 * Keeps timers in a list and fires them by moving a FakeClock from one due time to the next. Both
 * schedule calls go through add(), which sets the due time from the clock. advance() then picks an
 * entry and re-arms or removes it under mutex_, and runs the task with the lock released. Entries
 * whose control is no longer valid stay in the list until advance() sweeps them, so pendingCount()
 * has to skip them.
 */
#include "platform/fake_timer_scheduler.h"

#include <algorithm>

namespace qox::platform {

FakeTimerScheduler::FakeTimerScheduler(FakeClock& clock) : clock_(clock) {}

TimerHandle FakeTimerScheduler::scheduleOnce(std::chrono::milliseconds delay, Task task) {
    return add(std::max(delay, std::chrono::milliseconds(0)), std::chrono::nanoseconds(0),
               std::move(task));
}

TimerHandle FakeTimerScheduler::scheduleRepeating(std::chrono::milliseconds interval, Task task) {
    // A zero interval marks a one-shot entry, so a repeating timer gets at least 1 ms.
    const auto clamped = std::max(interval, std::chrono::milliseconds(1));
    return add(clamped, clamped, std::move(task));
}

TimerHandle FakeTimerScheduler::add(std::chrono::nanoseconds delay,
                                    std::chrono::nanoseconds interval, Task task) {
    auto control = std::make_shared<FlagTimerControl>();
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{clock_.monotonicNow() + delay, nextSequence_++, interval,
                             std::make_shared<Task>(std::move(task)), control});
    return TimerHandle(control);
}

// With a 10 ms repeating timer armed at time 0, advance(35 ms) fires at 10, 20 and 30, leaves the
// clock at 35 and returns 3.
std::size_t FakeTimerScheduler::advance(std::chrono::nanoseconds duration) {
    const auto target = clock_.monotonicNow() + std::max(duration, std::chrono::nanoseconds(0));
    std::size_t fired = 0;
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(entries_, [](const Entry& entry) { return !entry.control->isValid(); });
            auto next = std::min_element(
                entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                    return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
                });
            if (next == entries_.end() || next->due > target) {
                break;
            }
            const auto now = clock_.monotonicNow();
            if (next->due > now) {
                clock_.advance(next->due - now);
            }
            // This copy keeps the task alive once its entry is erased, and running it after the
            // unlock lets it schedule further timers without deadlock.
            task = next->task;
            if (next->interval.count() == 0) {
                next->control->claimSingleFiring();
                entries_.erase(next);
            } else {
                next->due += next->interval;
                // A fresh number puts the re-armed timer behind those already waiting for the same
                // due time.
                next->sequence = nextSequence_++;
            }
        }
        (*task)();
        ++fired;
    }
    const auto now = clock_.monotonicNow();
    if (target > now) {
        clock_.advance(target - now);
    }
    return fired;
}

std::size_t FakeTimerScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const Entry& e) { return e.control->isValid(); }));
}

}  // namespace qox::platform
