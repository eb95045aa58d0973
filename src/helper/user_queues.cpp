#include "helper/user_queues.h"

#include <pthread.h>
#include <csignal>
#include <system_error>

namespace qox::helper {

UserQueues::~UserQueues() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        for (const auto& [uid, lane] : lanes_) {
            if (lane.running) return false;
        }
        return true;
    });
    for (auto& [uid, lane] : lanes_) {
        if (lane.thread.joinable()) lane.thread.join();
    }
}

void UserQueues::async(uid_t uid, std::function<void()> work) {
    std::unique_lock lock(mutex_);
    Lane& lane = lanes_[uid];
    lane.items.push_back(std::move(work));
    if (lane.running) return;
    // A lane that ran dry has let go of the lock for good: its thread ends at once.
    if (lane.thread.joinable()) lane.thread.join();
    lane.running = true;
    try {
        lane.thread = std::thread([this, uid] { drain(uid); });
    } catch (const std::system_error&) {
        // Out of threads: this user's work runs on the caller, the user's own connection.
        lane.running = false;
        auto item = std::move(lane.items.back());
        lane.items.pop_back();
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
                lane.running = false;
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
