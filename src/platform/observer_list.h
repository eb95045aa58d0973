#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qox::platform {

// The observers of one source, each under a fresh id. `Observer` has `std::uint64_t id` and an
// `std::atomic<bool> active` that removal clears: deliveries call a snapshot of the list taken
// under the lock, so each call checks `active` right before it runs.
template <typename Observer>
struct ObserverList {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
    std::uint64_t nextId = 1;

    std::uint64_t add(const std::shared_ptr<Observer>& observer) {
        std::lock_guard lock(mutex);
        observer->id = nextId++;
        observers.push_back(observer);
        return observer->id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto found = std::find_if(observers.begin(), observers.end(),
                                  [id](const auto& observer) { return observer->id == id; });
        if (found != observers.end()) {
            (*found)->active.store(false);
            observers.erase(found);
        }
    }
};

}  // namespace qox::platform
