#pragma once

#include "platform/observer_list.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qox::platform {

// A value that announces its changes; models expose their bindable properties this way.
//
// set() notifies only when the value changed if T has ==, else on every set. Callbacks run on
// the setting thread, after the lock is released, in subscription order; they may set, observe
// and unsubscribe. A subscription ended during a delivery is not called afterwards. Sets racing
// on several threads may reach observers in either order; get() holds the last one set.
template <typename T>
class Observable {
    struct Observer {
        std::uint64_t id = 0;
        std::function<void(const T&)> callback;
        std::atomic<bool> active{true};
    };

    // The value is guarded by the list's mutex.
    struct State : ObserverList<Observer> {
        T value;

        explicit State(T initial) : value(std::move(initial)) {}
    };

  public:
    using Callback = std::function<void(const T&)>;

    // Ends its observation when destroyed or reset; outliving the Observable is safe.
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept
            : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void reset() {
            if (auto state = state_.lock(); state && id_ != 0) {
                state->remove(id_);
            }
            state_.reset();
            id_ = 0;
        }
        bool isActive() const { return id_ != 0; }

      private:
        friend class Observable;
        Subscription(std::weak_ptr<State> state, std::uint64_t id)
            : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    explicit Observable(T initial = T()) : state_(std::make_shared<State>(std::move(initial))) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    void set(T value) {
        std::vector<std::shared_ptr<Observer>> observers;
        {
            std::lock_guard lock(state_->mutex);
            if constexpr (std::equality_comparable<T>) {
                if (state_->value == value) {
                    return;
                }
            }
            state_->value = value;
            observers = state_->observers;
        }
        for (const auto& observer : observers) {
            if (observer->active.load()) {
                observer->callback(value);
            }
        }
    }

    [[nodiscard]] Subscription observe(Callback callback) {
        auto observer = std::make_shared<Observer>();
        observer->callback = std::move(callback);
        return Subscription(state_, state_->add(observer));
    }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace qox::platform
