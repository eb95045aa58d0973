/*
 * Runs posted work on a single thread: async() appends under the mutex and wakes loop(), which
 * takes items from the front one at a time.
 */
#include "helper/serial_queue.h"

#include <pthread.h>
#include <csignal>

namespace qox::helper {

// thread_ is declared last, so the mutex, queue and flag exist before loop() touches them.
SerialQueue::SerialQueue() : thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::loop() {
    // Work here writes to pipes of children that may have gone: take EPIPE, not SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
            // An empty queue here means stopping_ is set; queued work is finished first.
            if (items_.empty()) return;
            work = std::move(items_.front());
            items_.pop_front();
        }
        // Runs with the mutex released, so an item can call async() without deadlock.
        work();
    }
}

}  // namespace qox::helper
