#include "platform/semaphore.h"

namespace qox::platform {

Semaphore::Semaphore(long initial) : count_(initial) {}

void Semaphore::signal() {
    // Notify under the lock: a waiter may destroy the semaphore as soon as it has its count.
    std::lock_guard lock(mutex_);
    ++count_;
    signalled_.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_for(lock, timeout, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

}  // namespace qox::platform
