#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qox::platform {

// A serial queue with its own worker thread: tasks run one at a time, in the order they
// became due.
//
// sync() called from a task already running on this queue runs the task inline instead of
// waiting for itself; waiting would deadlock the queue for good.
//
// Destruction runs every task already submitted with async() or sync() (and whatever those
// tasks submit while draining), drops asyncAfter() tasks that are not yet due, then joins the
// worker. A queue released from one of its own tasks (its owner's last reference dropped
// there) cannot join itself: its worker drops what is still queued, whose captures may point
// into the owner going away, and ends by itself.
class SerialQueue {
  public:
    using Task = std::function<void()>;

    // How the worker competes for a core with the process's other threads.
    enum class Priority {
        Normal,
        // Ten steps nicer than the thread that made the queue: the window's thread gets a core
        // first, yet the work still runs on a busy machine. Unchanged where it cannot be lowered.
        Background,
    };

    explicit SerialQueue(std::string label, Priority priority = Priority::Normal);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    // Runs the task on the queue and returns when it has finished.
    void sync(const Task& task);
    // Runs the task once the delay has passed (monotonic time), after earlier due work.
    void asyncAfter(std::chrono::nanoseconds delay, Task task);
    // True on the queue's worker thread.
    bool isCurrent() const;
    // Waits, at most `bound`, until every task submitted with async() or sync() before the call
    // has run; false when the time ran out first (or when called from the queue's own task,
    // which cannot wait for itself). What those tasks submit, and asyncAfter() tasks, are not
    // waited for.
    bool drain(std::chrono::milliseconds bound);

  private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        mutable Task task;
        bool operator<(const Delayed& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };
    // Shared with the worker, which may outlive the queue when a task released it.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> ready;
        std::set<Delayed> delayed;
        std::uint64_t nextSequence = 0;
        bool stopping = false;
        bool abandoned = false;
    };

    static void run(const std::shared_ptr<State>& state);

    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace qox::platform
