#include "platform/serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qox::platform {

namespace {

// Niceness is per thread on Linux, and a new thread starts with its maker's.
void lowerCallingThread() {
    constexpr int kSteps = 10;
    constexpr int kNicest = 19;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0) return;
    // A failure leaves the worker at its maker's priority: slower to give way, nothing lost.
    (void)setpriority(PRIO_PROCESS, self, std::min(current + kSteps, kNicest));
}

}  // namespace

SerialQueue::SerialQueue(std::string label, Priority priority)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_, priority] {
        if (priority == Priority::Background) lowerCallingThread();
        run(state);
    });
    // Thread names show in debuggers and `top -H`; Linux caps them at 15 bytes.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    const bool fromOwnTask = isCurrent();
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->abandoned = fromOwnTask;
    }
    state_->wake.notify_all();
    if (fromOwnTask) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::move(task));
    }
    state_->wake.notify_all();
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
        std::lock_guard lock(state_->mutex);
        state_->delayed.insert(Delayed{due, state_->nextSequence++, std::move(task)});
    }
    state_->wake.notify_all();
}

bool SerialQueue::drain(std::chrono::milliseconds bound) {
    if (isCurrent()) return false;
    // Shared with the marker task, which may run after a drain that gave up has returned.
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool reached = false;
    };
    auto done = std::make_shared<Done>();
    async([done] {
        std::lock_guard lock(done->mutex);
        done->reached = true;
        done->signal.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->signal.wait_for(lock, bound, [&] { return done->reached; });
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->abandoned) {
            // Released by its own task: nothing queued may run any more. Captures are released
            // off the lock.
            auto ready = std::move(state->ready);
            auto delayed = std::move(state->delayed);
            lock.unlock();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        while (!state->delayed.empty() && state->delayed.begin()->due <= now) {
            state->ready.push_back(std::move(state->delayed.begin()->task));
            state->delayed.erase(state->delayed.begin());
        }
        if (!state->ready.empty()) {
            Task task = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release captures off the lock, before taking it again
            lock.lock();
            continue;
        }
        if (state->stopping) {
            return;
        }
        if (state->delayed.empty()) {
            state->wake.wait(lock);
        } else {
            state->wake.wait_until(lock, state->delayed.begin()->due);
        }
    }
}

}  // namespace qox::platform
