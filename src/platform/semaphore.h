#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qox::platform {

// A counting semaphore: signal() adds one, wait() takes one, blocking while none is there.
class Semaphore {
  public:
    explicit Semaphore(long initial = 0);

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    void wait();
    // Returns false when nothing was signalled within the time-out.
    bool wait(std::chrono::nanoseconds timeout);

  private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    long count_;
};

}  // namespace qox::platform
