#include "helper/user_queues.h"

#include <pthread.h>
#include <csignal>
#include <system_error>

namespace qox::helper {

UserQueues::~UserQueues() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return lanes_.empty(); });
}

void UserQueues::async(uid_t uid, std::function<void()> work) {
    std::unique_lock lock(mutex_);
    Lane& lane = lanes_[uid];
    lane.items.push_back(std::move(work));
    if (lane.running) return;
    lane.running = true;
    try {
        lane.thread = std::thread([this, uid] { drain(uid); });
    } catch (const std::system_error&) {
        // Out of threads: this user's work runs on the caller, the user's own connection.
        auto item = std::move(lane.items.back());
        lanes_.erase(uid);  // it held this item alone: a lane that is not running is empty
        idle_.notify_all();
        lock.unlock();
        item();
    }
}

void UserQueues::drain(uid_t uid) {
    // Work here writes to pipes of children that may have gone: take EPIPE, not SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            Lane& lane = lanes_[uid];
            if (lane.items.empty()) {
                // The lane goes with its work: the thread ends here and frees its stack by
                // itself, so a uid that posted once costs nothing once its work is done.
                lane.thread.detach();
                lanes_.erase(uid);
                idle_.notify_all();
                return;
            }
            work = std::move(lane.items.front());
            lane.items.pop_front();
        }
        work();
    }
}

}  // namespace qox::helper
