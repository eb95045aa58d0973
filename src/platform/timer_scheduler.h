#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qox::platform {

// The owner's grip on a scheduled timer. Destroying or reassigning the handle cancels the
// timer unless detach() was called; a default-constructed handle holds nothing.
class TimerHandle {
  public:
    class Control {
      public:
        virtual ~Control() = default;
        virtual void cancel() = 0;
        virtual bool isValid() const = 0;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<Control> control);
    ~TimerHandle();

    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    // No firing starts after cancel() returns; safe from inside the timer's own task. A firing
    // already running on another thread finishes.
    void cancel();
    // True while the timer may still fire: a one-shot timer turns invalid as it fires.
    bool isValid() const;
    // Lets the timer run on without this handle (a fire-and-forget delay).
    void detach();

  private:
    std::shared_ptr<Control> control_;
};

// Timers whose tasks run on the main thread (in tests: the thread that drives the fake).
// Repeating intervals below one millisecond count as one millisecond; negative delays as zero.
class TimerScheduler {
  public:
    using Task = std::function<void()>;

    virtual ~TimerScheduler() = default;
    [[nodiscard]] virtual TimerHandle scheduleOnce(std::chrono::milliseconds delay, Task task) = 0;
    [[nodiscard]] virtual TimerHandle scheduleRepeating(std::chrono::milliseconds interval,
                                                        Task task) = 0;
};

// A control that is only a flag: the scheduler checks it before every firing.
class FlagTimerControl : public TimerHandle::Control {
  public:
    void cancel() override { active_.store(false); }
    bool isValid() const override { return active_.load(); }
    // Claims a one-shot firing: true once, for the firing that may run the task.
    bool claimSingleFiring() { return active_.exchange(false); }

  private:
    std::atomic<bool> active_{true};
};

}  // namespace qox::platform
