// The per-user tool queue: order within a lane, and what a lane leaves behind once it ran dry.
#include "helper/user_queues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qox::helper {
namespace {

long queueTestVirtualMemoryKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    }
    return -1;
}

TEST(UserQueuesTest, RunsEachUsersWorkInOrderAndEverythingQueuedBeforeItEnds) {
    std::vector<int> first, second;
    {
        UserQueues queues;
        for (int i = 0; i < 50; ++i) {
            queues.async(1, [&first, i] { first.push_back(i); });
            queues.async(2, [&queues, &second, i] {
                second.push_back(i);
                if (i == 49) queues.async(2, [&second] { second.push_back(50); });
            });
        }
    }
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(second.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(first[i], i);
    for (int i = 0; i < 51; ++i) EXPECT_EQ(second[i], i);
}

// Before, each uid ever seen kept its ended thread, and with it a stack mapping of 8 MiB,
// until the daemon exited.
TEST(UserQueuesTest, AUserWhoseWorkIsDoneCostsNoThreadStack) {
    UserQueues queues;
    const long before = queueTestVirtualMemoryKiB();
    constexpr int kUsers = 200;
    std::atomic<int> done{0};
    for (uid_t uid = 1000; uid < 1000 + kUsers; ++uid) queues.async(uid, [&done] { ++done; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Half the stacks' worth, well above glibc's cache of ended threads' stacks.
    const long bound = before + kUsers * 8 * 1024 / 2;
    while ((done < kUsers || queueTestVirtualMemoryKiB() > bound) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(done, kUsers);
    EXPECT_LE(queueTestVirtualMemoryKiB(), bound);
}

}  // namespace
}  // namespace qox::helper
