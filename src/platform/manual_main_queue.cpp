/*
 * Keeps posted tasks in a deque until a thread drains them, in posting order, on that thread. One
 * mutex guards the deque and the owner id. Draining leaves the owner as it is; adoptCurrentThread
 * changes it.
 */
#include "platform/manual_main_queue.h"

namespace qox::platform {

ManualMainQueue::ManualMainQueue() : owner_(std::this_thread::get_id()) {}

void ManualMainQueue::post(MainQueue::Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

bool ManualMainQueue::isCurrentThread() const {
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id();
}

std::size_t ManualMainQueue::drain() {
    std::size_t ran = 0;
    for (;;) {
        MainQueue::Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return ran;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, because a task may itself post and would otherwise
        // deadlock. One task that posts a second makes drain return 2.
        task();
        ++ran;
    }
}

bool ManualMainQueue::drainUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a task posted just after drain is not
        // missed.
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void ManualMainQueue::adoptCurrentThread() {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

}  // namespace qox::platform
