#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace qox::helper {

// A lock served in the order it was asked for. Each user's lane asks for it once at a time, so
// a user whose lane queues one load after another cannot take it back ahead of another user
// already waiting: that user waits for the load in progress only.
class TicketLock {
  public:
    using Clock = std::chrono::steady_clock;

    // False when the turn has not come by the deadline: the ticket is given up, and the turn
    // passes over it when it comes.
    bool lockUntil(Clock::time_point deadline) {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_++;
        if (turn_.wait_until(guard, deadline, [&] { return serving_ == ticket; })) return true;
        abandoned_.insert(ticket);
        return false;
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
            while (abandoned_.erase(serving_) != 0) ++serving_;
        }
        turn_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    std::set<std::uint64_t> abandoned_;  // tickets given up before their turn
};

}  // namespace qox::helper
