#pragma once

#include <sys/types.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace qox::helper {

// The tool queue, one serial lane per uid: a user's work runs in the order posted, one item at
// a time, on that user's own thread, so no user's commands ever wait behind another's (a
// flood, or a tool that hangs until its time-out). A lane and its thread end when it runs
// dry, so only users with work queued cost memory. The destructor waits until every lane has
// run what is still queued (including items those post).
class UserQueues {
  public:
    UserQueues() = default;
    ~UserQueues();
    UserQueues(const UserQueues&) = delete;
    UserQueues& operator=(const UserQueues&) = delete;

    void async(uid_t uid, std::function<void()> work);

  private:
    struct Lane {
        std::deque<std::function<void()>> items;
        std::thread thread;
        bool running = false;
    };

    void drain(uid_t uid);

    std::mutex mutex_;  // guards lanes_
    std::condition_variable idle_;
    std::map<uid_t, Lane> lanes_;  // one per uid with work queued or running
};

}  // namespace qox::helper
