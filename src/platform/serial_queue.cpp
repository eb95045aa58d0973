#include "platform/serial_queue.h"

#include <pthread.h>

namespace qox::platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
    // Thread names show in debuggers and `top -H`; Linux caps them at 15 bytes.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        // Notify under the lock: the waiter owns the condition variable and destroys it as
        // soon as it sees `done`.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, Task task) {
    const auto due =
        std::chrono::steady_clock::now() + std::max(delay, std::chrono::nanoseconds(0));
    {
        std::lock_guard lock(mutex_);
        delayed_.insert(Delayed{due, nextSequence_++, std::move(task)});
    }
    wake_.notify_all();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!delayed_.empty() && delayed_.begin()->due <= now) {
            ready_.push_back(std::move(delayed_.begin()->task));
            delayed_.erase(delayed_.begin());
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release captures off the lock, before taking it again
            lock.lock();
            continue;
        }
        if (stopping_) {
            return;
        }
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.begin()->due);
        }
    }
}

}  // namespace qox::platform
