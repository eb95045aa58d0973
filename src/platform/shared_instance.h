#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace qox::platform {

// The process-wide instance of a service: set at the app's start or made on first use, and
// replaceable (by tests). Each service keeps one as a function-local static.
template <typename T>
class SharedInstance {
  public:
    // The instance set last; none before the first set.
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        return instance_;
    }

    // The instance, made by `make` when there is none yet.
    template <typename Make>
    std::shared_ptr<T> get(Make make) {
        std::lock_guard lock(mutex_);
        if (!instance_) {
            instance_ = make();
        }
        return instance_;
    }

    void set(std::shared_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        instance_ = std::move(instance);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

}  // namespace qox::platform
