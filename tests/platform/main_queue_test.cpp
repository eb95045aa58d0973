/*
 * Tests the queue that carries work to the main thread, using a backend that runs work only when
 * the test drains it. The thread that runs the test counts as the main one. The backend is
 * process-wide, so the fixture sets it before each test and clears it afterwards.
 */
#include "platform/main_queue.h"
#include "platform/manual_main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qox::platform {
namespace {

class MainQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::setBackend(queue_); }
    void TearDown() override { MainQueue::setBackend(nullptr); }

    std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
};

TEST_F(MainQueueTest, RunsPostedWorkInOrderOnlyWhenDrained) {
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] {
        order.push_back(2);
        MainQueue::async([&] { order.push_back(4); });  // posted while draining: still runs
    });
    MainQueue::async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    // The count includes the block posted during the drain, which joins the back of the queue and
    // so runs after 3.
    EXPECT_EQ(queue_->drain(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainQueueTest, WorkFromAnotherThreadRunsOnTheDrainingThread) {
    std::thread::id ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isCurrentThread());
        MainQueue::async([&] { ranOn = std::this_thread::get_id(); });
    });
    worker.join();
    // A default-made id stands for no thread, so it tells that the block has not run yet.
    ASSERT_TRUE(queue_->drainUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainQueueTest, AsyncOrNowRunsAtOnceOnTheMainThreadOnly) {
    bool ran = false;
    MainQueue::asyncOrNow([&] { ran = true; });
    EXPECT_TRUE(ran);

    bool ranFromWorker = false;
    std::thread([&] { MainQueue::asyncOrNow([&] { ranFromWorker = true; }); }).join();
    EXPECT_FALSE(ranFromWorker);
    // The worker has already ended, but its block stays queued until this drain.
    queue_->drain();
    EXPECT_TRUE(ranFromWorker);
}

TEST_F(MainQueueTest, DrainUntilGivesUpAfterTheTimeout) {
    EXPECT_FALSE(queue_->drainUntil([] { return false; }, std::chrono::milliseconds(30)));
}

}  // namespace
}  // namespace qox::platform
