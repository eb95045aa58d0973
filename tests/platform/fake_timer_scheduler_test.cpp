/*
 * Checks the fake clock and the timer scheduler that runs on it, which let timing be tested
 * without sleeping. Advancing the scheduler stops the clock at each due time to run the task
 * there, then moves it to the end of the span. Recorded tasks log their name and the elapsed
 * milliseconds, so one list shows both order and time. A timer ends with its handle unless
 * detached, which is why tests keep handles they never read.
 */
#include "platform/fake_timer_scheduler.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qox::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, AdvanceMovesBothClocksAndSetNowOnlyTheWallClock) {
    FakeClock clock;
    const auto wall = clock.now();
    const auto mono = clock.monotonicNow();
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - wall, 1500ms);
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);

    // Setting the wall clock back, as a time correction would, must not disturb measured
    // durations.
    clock.setNow(wall - 24h);
    EXPECT_EQ(clock.now(), wall - 24h);
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
}

class FakeTimerSchedulerTest : public ::testing::Test {
  protected:
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() -
                                                                     start_);
    }
    std::function<void()> record(std::string name) {
        // The elapsed time is read when the task runs, not when it is armed.
        return [this, name] { fired_.push_back(name + "@" + std::to_string(elapsed().count())); };
    }

    // Members are initialised in this order, and both start_ and timers_ need clock_ to exist
    // first.
    FakeClock clock_;
    const Clock::MonotonicTime start_ = clock_.monotonicNow();
    FakeTimerScheduler timers_{clock_};
    std::vector<std::string> fired_;
};

TEST_F(FakeTimerSchedulerTest, FiresDueTimersInTimeOrderWithTheClockAtEachDueTime) {
    auto late = timers_.scheduleOnce(3s, record("late"));
    auto early = timers_.scheduleOnce(1s, record("early"));
    auto tick = timers_.scheduleRepeating(2s, record("tick"));
    auto tie = timers_.scheduleOnce(2s, record("tie"));  // same time as the first tick: armed later

    EXPECT_EQ(timers_.advance(999ms), 0u);
    EXPECT_TRUE(fired_.empty());
    // Runs up to 5000 ms: early at 1000, tick and tie at 2000, late at 3000, tick at 4000. The
    // next tick, due at 6000, is the one left pending.
    EXPECT_EQ(timers_.advance(4001ms), 5u);
    EXPECT_EQ(fired_, (std::vector<std::string>{"early@1000", "tick@2000", "tie@2000", "late@3000",
                                                "tick@4000"}));
    EXPECT_EQ(elapsed(), 5000ms);
    EXPECT_FALSE(early.isValid());  // one-shot timers end when they fire
    EXPECT_TRUE(tick.isValid());
    EXPECT_EQ(timers_.pendingCount(), 1u);
}

TEST_F(FakeTimerSchedulerTest, CancellingInsideTheTaskStopsARepeatingTimer) {
    TimerHandle tick;
    int count = 0;
    tick = timers_.scheduleRepeating(1s, [&] {
        if (++count == 3) {
            tick.cancel();
        }
    });
    // An hour has room for 3600 ticks, so a count of 3 proves the cancel took effect.
    timers_.advance(1h);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(tick.isValid());
    EXPECT_EQ(timers_.pendingCount(), 0u);
}

TEST_F(FakeTimerSchedulerTest, HandleLifetimeDecidesWhetherATimerFires) {
    TimerHandle cancelledByOther = timers_.scheduleOnce(2s, record("cancelled by other"));
    auto canceller = timers_.scheduleOnce(1s, [&] { cancelledByOther.cancel(); });
    { auto dropped = timers_.scheduleOnce(1s, record("dropped")); }
    auto replaced = timers_.scheduleOnce(1s, record("replaced"));
    // Assigning over a handle cancels the timer it held.
    replaced = timers_.scheduleOnce(1s, record("replacement"));
    timers_.scheduleOnce(1s, record("detached")).detach();

    timers_.advance(5s);
    EXPECT_EQ(fired_, (std::vector<std::string>{"replacement@1000", "detached@1000"}));
}

TEST_F(FakeTimerSchedulerTest, TimerArmedByATaskFiresInTheSameAdvanceWhenDue) {
    TimerHandle follow;
    auto first =
        timers_.scheduleOnce(1s, [&] { follow = timers_.scheduleOnce(2s, record("follow")); });
    // The follow-up is armed at 1 s for 2 s later, so it falls due exactly at the end of this
    // advance, which is included.
    timers_.advance(3s);
    EXPECT_EQ(fired_, (std::vector<std::string>{"follow@3000"}));
}

TEST_F(FakeTimerSchedulerTest, ClampsNegativeDelaysAndTinyIntervals) {
    auto now = timers_.scheduleOnce(-5s, record("now"));
    EXPECT_EQ(timers_.runDue(), 1u);
    int ticks = 0;
    auto tick = timers_.scheduleRepeating(0ms, [&] { ++ticks; });
    timers_.advance(10ms);  // a zero interval would spin forever
    // Ten ticks in 10 ms: the zero interval was raised to 1 ms.
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(fired_, (std::vector<std::string>{"now@0"}));
}

}  // namespace
}  // namespace qox::platform
