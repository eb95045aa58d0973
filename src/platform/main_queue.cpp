/*
 * Forwards main-thread work to one process-wide backend, reached through a shared pointer that is
 * copied under a mutex.
 */
#include "platform/main_queue.h"

#include "platform/manual_main_queue.h"

#include <mutex>

namespace qox::platform {
namespace {

std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MainQueue::Backend>& backendSlot() {
    // Built on first use, so posting works before setBackend has run.
    static std::shared_ptr<MainQueue::Backend> slot = std::make_shared<ManualMainQueue>();
    return slot;
}

}  // namespace

void MainQueue::async(Task task) {
    backend()->post(std::move(task));
}

bool MainQueue::isCurrentThread() {
    return backend()->isCurrentThread();
}

void MainQueue::asyncOrNow(Task task) {
    // One copy serves both the check and the post, so a concurrent setBackend cannot split them
    // between two backends.
    auto current = backend();
    if (current->isCurrentThread()) {
        task();
    } else {
        current->post(std::move(task));
    }
}

void MainQueue::setBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(backendMutex());
    // Null installs a fresh manual queue; tasks waiting in the old backend are not moved.
    backendSlot() = backend ? std::move(backend) : std::make_shared<ManualMainQueue>();
}

std::shared_ptr<MainQueue::Backend> MainQueue::backend() {
    std::lock_guard lock(backendMutex());
    return backendSlot();
}

}  // namespace qox::platform
