/*
 * Checks timer delivery, cancellation and lifetime by arming short timers and turning the main
 * thread's event loop until a condition holds. Callbacks run only while that loop turns, so a test
 * can arm, cancel or destroy first and observe afterwards. Tests that expect silence let a later
 * marker timer fire before they read their counters.
 */
#include "platform/qt/qt_timer_scheduler.h"
#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace qox::platform {
namespace {

using namespace std::chrono_literals;

class QtTimerSchedulerTest : public ::testing::Test {
  protected:
    QCoreApplication& app_ = testing::application();
    std::unique_ptr<QtTimerScheduler> timers_ = std::make_unique<QtTimerScheduler>(&app_);

    // Waits for a marker timer armed after everything under test; an earlier timer that was
    // going to fire has fired by then.
    void settle(std::chrono::milliseconds after) {
        bool marker = false;
        // The handle has to stay in a variable: dropping it would cancel the marker and the wait
        // would run into its deadline.
        auto handle = timers_->scheduleOnce(after, [&] { marker = true; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return marker; }));
    }
};

TEST_F(QtTimerSchedulerTest, OneShotFiresOnceOnTheMainThreadEvenWhenArmedElsewhere) {
    int fromMain = 0;
    // Atomic so that a callback wrongly run on the worker thread would fail the thread check below
    // without also being a data race.
    std::atomic<int> fromWorker{0};
    std::atomic<bool> workerRanOnMain{false};
    auto onMain = timers_->scheduleOnce(1ms, [&] { ++fromMain; });
    TimerHandle fromWorkerHandle;
    std::thread([&] {
        fromWorkerHandle = timers_->scheduleOnce(1ms, [&] {
            workerRanOnMain = QThread::currentThread() == app_.thread();
            ++fromWorker;
        });
    }).join();

    ASSERT_TRUE(testing::processEventsUntil([&] { return fromMain == 1 && fromWorker == 1; }));
    EXPECT_TRUE(workerRanOnMain);
    EXPECT_FALSE(onMain.isValid());
    settle(20ms);
    EXPECT_EQ(fromMain, 1);
    EXPECT_EQ(fromWorker.load(), 1);
}

TEST_F(QtTimerSchedulerTest, RepeatingTimerStopsWhenCancelledInsideItsTask) {
    TimerHandle tick;
    int count = 0;
    // The task captures `tick` by reference; the assignment is complete before the loop first
    // turns, so the third run cancels a valid handle.
    tick = timers_->scheduleRepeating(1ms, [&] {
        if (++count == 3) {
            tick.cancel();
        }
    });
    ASSERT_TRUE(testing::processEventsUntil([&] { return count == 3; }));
    settle(30ms);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(tick.isValid());
}

TEST_F(QtTimerSchedulerTest, DroppedOrCancelledHandlesNeverFireButDetachedOnesDo) {
    int fired = 0;
    bool detached = false;
    {
        auto dropped = timers_->scheduleOnce(0ms, [&] { ++fired; });
    }
    auto cancelledElsewhere = timers_->scheduleOnce(5ms, [&] { ++fired; });
    // Joining before the loop turns puts the cancel ahead of the 5 ms timer's callback.
    std::thread([&] { cancelledElsewhere.cancel(); }).join();
    timers_->scheduleOnce(0ms, [&] { detached = true; }).detach();

    settle(30ms);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(detached);
}

TEST_F(QtTimerSchedulerTest, TimersDieWithTheScheduler) {
    int fired = 0;
    auto handle = timers_->scheduleRepeating(1ms, [&] { ++fired; });
    timers_.reset();
    QtTimerScheduler other(&app_);
    bool marker = false;
    auto markerHandle = other.scheduleOnce(30ms, [&] { marker = true; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return marker; }));
    EXPECT_EQ(fired, 0);
    handle.cancel();  // the timer is gone: harmless
}

}  // namespace
}  // namespace qox::platform
