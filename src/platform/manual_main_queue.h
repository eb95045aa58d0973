#pragma once

#include "platform/main_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qox::platform {

// A main queue that runs nothing until drained. Unit tests install it and drain it where the
// app's event loop would run; the thread that drains counts as the main thread.
class ManualMainQueue : public MainQueue::Backend {
  public:
    ManualMainQueue();

    void post(MainQueue::Task task) override;
    bool isCurrentThread() const override;

    // Runs queued work, including work queued while draining, until the queue is empty.
    // Returns the number of tasks run.
    std::size_t drain();
    // Drains repeatedly until `done` holds or the time-out passes; returns `done()`.
    bool drainUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t pending() const;
    // Makes the calling thread the main thread (the constructing thread is, at first).
    void adoptCurrentThread();

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<MainQueue::Task> tasks_;
    std::thread::id owner_;
};

}  // namespace qox::platform
