#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qox::helper {

// A lock served in the order it was asked for. Each user's lane asks for it once at a time, so
// a user whose lane queues one load after another cannot take it back ahead of another user
// already waiting: that user waits for the load in progress only.
class TicketLock {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace qox::helper
