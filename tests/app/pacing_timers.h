#pragma once

// The start's pacing delays (the splash's hand-over, the sign-in screen's reveal) hurried for
// app-level tests, which wait for the states those delays lead to rather than sit through them.
// The graph schedules those delays, and only those, on its pacing timers (AppGraph::Timers), so
// they are told apart by where they are scheduled, not by their length: every other timer, the
// auto-connect delay of the same length among them, keeps its own delay. StartupE2E starts the
// real executable, which runs the real delays end to end.
#include "app/app_graph.h"
#include "platform/qt/qt_timer_scheduler.h"
#include "platform/timer_scheduler.h"
#include "sdk/vpn_sdk.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qox::app::testing {

// Each one-shot timer is hurried until stopHurrying(). A hurried timer still waits for what its
// delay covers in the real app (`ready`: the launch has set the SDK up), and fires at its real
// delay at the latest. Repeating timers (the sign-in screen's carousel) keep their interval.
class PacingTimers : public platform::TimerScheduler {
  public:
    static constexpr std::chrono::milliseconds kPoll{20};

    explicit PacingTimers(std::shared_ptr<platform::TimerScheduler> inner)
        : inner_(std::move(inner)) {}

    // What a hurried timer waits for besides its delay; until it is given, it waits its delay.
    void readyWhen(std::function<bool()> ready) { ready_->set(std::move(ready)); }

    platform::TimerHandle scheduleOnce(std::chrono::milliseconds delay, Task task) override {
        {
            std::lock_guard lock(mutex_);
            if (!hurrying_) return inner_->scheduleOnce(delay, std::move(task));
        }
        return hurried(delay, std::move(task));
    }
    platform::TimerHandle scheduleRepeating(std::chrono::milliseconds interval,
                                            Task task) override {
        return inner_->scheduleRepeating(interval, std::move(task));
    }

    // From here on every delay is real.
    void stopHurrying() {
        std::lock_guard lock(mutex_);
        hurrying_ = false;
    }

  private:
    // Shared with the polls, which may outlive these timers.
    class Readiness {
      public:
        void set(std::function<bool()> ready) {
            std::lock_guard lock(mutex_);
            ready_ = std::move(ready);
        }
        bool holds() const {
            std::lock_guard lock(mutex_);
            return ready_ && ready_();
        }

      private:
        mutable std::mutex mutex_;
        std::function<bool()> ready_;
    };

    // A one-shot firing made of polls; invalid once it fired or was cancelled.
    class HurriedControl : public platform::TimerHandle::Control {
      public:
        void cancel() override {
            std::lock_guard lock(mutex_);
            done_ = true;
            polls_.cancel();
        }
        bool isValid() const override {
            std::lock_guard lock(mutex_);
            return !done_;
        }
        void setPolls(platform::TimerHandle polls) {
            std::lock_guard lock(mutex_);
            if (done_) polls.cancel();
            polls_ = std::move(polls);
        }
        // True once, for the poll that may run the task.
        bool claim() {
            std::lock_guard lock(mutex_);
            if (done_) return false;
            done_ = true;
            polls_.cancel();
            return true;
        }

      private:
        mutable std::mutex mutex_;
        bool done_ = false;
        platform::TimerHandle polls_;
    };

    platform::TimerHandle hurried(std::chrono::milliseconds delay, Task task) {
        auto control = std::make_shared<HurriedControl>();
        const auto deadline = std::chrono::steady_clock::now() + delay;
        // The polls hold the control, so a detached handle still fires; cancelling the polls
        // frees both.
        control->setPolls(inner_->scheduleRepeating(
            kPoll, [control, deadline, ready = ready_, task = std::move(task)] {
                if (!ready->holds() && std::chrono::steady_clock::now() < deadline) return;
                if (control->claim()) task();
            }));
        return platform::TimerHandle(control);
    }

    std::shared_ptr<platform::TimerScheduler> inner_;
    std::mutex mutex_;
    bool hurrying_ = true;
    std::shared_ptr<Readiness> ready_ = std::make_shared<Readiness>();
};

// Pacing timers over Qt's, for AppGraph::build.
inline std::shared_ptr<PacingTimers> screenPacing() {
    return std::make_shared<PacingTimers>(
        std::make_shared<platform::QtTimerScheduler>(QCoreApplication::instance()));
}

// The hurried start waits for the graph's SDK manager, which the launch sets up: a screen built
// before it could not dial.
inline void paceUntilTheSdkIsSetUp(PacingTimers& pacing, const AppGraph& graph) {
    pacing.readyWhen([sdk = std::weak_ptr(graph.sdk())] {
        auto held = sdk.lock();
        return held && held->sharedManager() != nullptr;
    });
}

// The graph built as main() builds it, with the start's pacing hurried until the SDK is set up;
// `pacing` receives the timers, which a test may stop hurrying. `desktop`, when given, stands
// in for the desktop's opener and program starter.
inline Result<std::shared_ptr<AppGraph>> buildPaced(
    std::shared_ptr<const platform::DeploymentConfig> config, core::BundleConfiguration bundle,
    std::function<void()> orderlyQuit, std::shared_ptr<platform::AnalyticsClient> analytics,
    std::shared_ptr<PacingTimers>& pacing, std::shared_ptr<platform::Workspace> desktop = nullptr) {
    pacing = screenPacing();
    auto built = AppGraph::build(std::move(config), std::move(bundle), QCoreApplication::instance(),
                                 std::move(orderlyQuit), std::move(analytics), {nullptr, pacing},
                                 std::move(desktop));
    if (built.ok()) paceUntilTheSdkIsSetUp(*pacing, *built.value());
    return built;
}

}  // namespace qox::app::testing
