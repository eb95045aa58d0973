#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qox::platform {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksOneAtATimeInSubmissionOrderOnItsOwnThread) {
    SerialQueue queue("StatusHandler.serial.queue");
    EXPECT_EQ(queue.label(), "StatusHandler.serial.queue");
    EXPECT_FALSE(queue.isCurrent());

    std::vector<int> order;
    std::vector<std::thread::id> threads;
    bool allCurrent = true;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            allCurrent = allCurrent && queue.isCurrent();
        });
    }
    queue.sync([] {});

    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(allCurrent);
}

TEST(SerialQueueTest, SyncFromOtherThreadsBlocksUntilTheTaskRanOnTheQueue) {
    SerialQueue queue("test.sync");
    int counter = 0;  // plain int: only the queue touches it
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                bool ran = false;
                queue.sync([&] {
                    ++counter;
                    ran = queue.isCurrent();
                });
                ASSERT_TRUE(ran);  // finished and ran on the queue before sync returned
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    int seen = 0;
    queue.sync([&] { seen = counter; });
    EXPECT_EQ(seen, 1000);
}

TEST(SerialQueueTest, SyncFromTheQueueItselfRunsInlineInsteadOfDeadlocking) {
    SerialQueue queue("test.reentrant");
    std::vector<std::string> steps;
    queue.sync([&] {
        steps.push_back("outer begins");
        queue.sync([&] { steps.push_back("inner"); });
        steps.push_back("outer ends");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

TEST(SerialQueueTest, AsyncAfterWaitsAtLeastTheDelayAndKeepsOrderAmongEqualDelays) {
    SerialQueue queue("test.after");
    Semaphore done;
    std::vector<char> order;
    std::chrono::steady_clock::duration elapsed{};
    const auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(30ms, [&] {
        elapsed = std::chrono::steady_clock::now() - start;
        order.push_back('a');
    });
    queue.asyncAfter(30ms, [&] {
        order.push_back('b');
        done.signal();
    });
    queue.async([&] { order.push_back('n'); });
    done.wait();
    EXPECT_EQ(order, (std::vector<char>{'n', 'a', 'b'}));
    EXPECT_GE(elapsed, 30ms);
}

TEST(SerialQueueTest, DestructionRunsSubmittedWorkDropsDelayedWorkAndJoins) {
    Semaphore gate;
    std::vector<std::string> ran;
    std::mutex mutex;
    auto record = [&](std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
    };
    {
        auto queue = std::make_unique<SerialQueue>("test.shutdown");
        queue->async([&] { gate.wait(); });
        queue->async([&, q = queue.get()] {
            record("submitted");
            q->async([&] { record("submitted while draining"); });
        });
        queue->asyncAfter(1h, [&] { record("delayed"); });
        gate.signal();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"submitted", "submitted while draining"}));
}

// What a quitting process waits for: the work submitted so far, but never longer than its bound.
TEST(SerialQueueTest, DrainWaitsForTheWorkSubmittedSoFarWithinItsBound) {
    SerialQueue queue("test.drain");
    Semaphore gate;
    std::atomic<bool> written{false};
    queue.async([&] { gate.wait(); });
    queue.async([&] { written = true; });

    EXPECT_FALSE(queue.drain(50ms));  // held: gives up
    EXPECT_FALSE(written.load());
    gate.signal();
    EXPECT_TRUE(queue.drain(5s));
    EXPECT_TRUE(written.load());

    bool fromItself = true;
    queue.sync([&] { fromItself = queue.drain(5s); });
    EXPECT_FALSE(fromItself);  // its own task cannot wait for itself
}

// An owner whose last reference goes inside one of its queue's tasks takes the queue with it on
// the queue's own thread: no self-join, and the work still queued behind it never runs.
TEST(SerialQueueTest, AQueueReleasedByItsOwnTaskEndsByItself) {
    struct Owner {
        SerialQueue queue{"test.owner"};
    };
    for (int round = 0; round < 50; ++round) {
        auto owner = std::make_shared<Owner>();
        Semaphore go;
        Semaphore released;
        std::atomic<bool> laterRan{false};
        auto* queue = &owner->queue;
        queue->async([held = std::move(owner), &go, &released]() mutable {
            go.wait();
            held.reset();  // the queue goes here, on its own thread
            released.signal();
        });
        queue->async([&laterRan] { laterRan = true; });
        go.signal();
        ASSERT_TRUE(released.wait(5s));
        EXPECT_FALSE(laterRan.load());
    }
}

// The calling thread's niceness (per thread on Linux).
int niceness() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Background work gives way to the thread that made its queue, as far as the system lets a
// thread be nicer; other queues run as their maker does.
TEST(SerialQueueTest, ABackgroundQueueRunsNicerThanItsMaker) {
    const int maker = niceness();
    SerialQueue background("test.background", SerialQueue::Priority::Background);
    SerialQueue normal("test.normal");
    int backgroundNice = maker;
    int normalNice = -100;
    background.sync([&] { backgroundNice = niceness(); });
    normal.sync([&] { normalNice = niceness(); });
    EXPECT_EQ(backgroundNice, std::min(maker + 10, 19));
    EXPECT_EQ(normalNice, maker);
    EXPECT_EQ(niceness(), maker);  // the maker itself is left as it was
}

TEST(SemaphoreTest, CountsSignalsAndTimesOutWhenNoneIsLeft) {
    Semaphore semaphore;
    EXPECT_FALSE(semaphore.wait(10ms));
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(0ms));

    Semaphore started(1);
    EXPECT_TRUE(started.wait(0ms));  // the initial count is available at once
}

TEST(SemaphoreTest, WakesAWaiterSignalledFromAnotherThread) {
    Semaphore semaphore;
    SerialQueue queue("test.signal");
    bool set = false;
    queue.async([&] {
        set = true;
        semaphore.signal();
    });
    semaphore.wait();
    EXPECT_TRUE(set);
}

TEST(OnceTest, RunsTheBlockOnceAcrossRacingThreads) {
    Once once;
    std::atomic<int> runs{0};
    std::atomic<int> sawDone{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            once.call([&] { ++runs; });
            if (once.done()) {
                ++sawDone;  // every caller returns only after the block finished
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawDone.load(), 8);
}

}  // namespace
}  // namespace qox::platform
