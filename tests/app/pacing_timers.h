#pragma once

// The screen's pacing delays (the splash's hand-over, the sign-in screen's reveal) hurried for
// app-level tests, which wait for the states those delays lead to rather than sit through them.
// Every other timer keeps its own delay. StartupE2E starts the real executable, which runs the
// real delays end to end.
#include "app/app_graph.h"
#include "platform/timer_scheduler.h"
#include "ui/account/sign_in_screen_model.h"
#include "ui/launch/splash_view_controller.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qox::app::testing {

// Each listed delay is hurried once, the first time a one-shot timer asks for it: a start
// hands the splash over once and reveals the sign-in screen once. Later timers of the same length
// (a popover's stay, the reveal after a sign-out) keep their real delay.
class PacingTimers : public platform::TimerScheduler {
  public:
    static constexpr std::chrono::milliseconds kHurried{50};

    PacingTimers(std::shared_ptr<platform::TimerScheduler> inner,
                 std::vector<std::chrono::milliseconds> pacing)
        : inner_(std::move(inner)), pacing_(std::move(pacing)) {}

    platform::TimerHandle scheduleOnce(std::chrono::milliseconds delay, Task task) override {
        {
            std::lock_guard lock(mutex_);
            if (auto found = std::find(pacing_.begin(), pacing_.end(), delay);
                found != pacing_.end()) {
                pacing_.erase(found);
                delay = kHurried;
            }
        }
        return inner_->scheduleOnce(delay, std::move(task));
    }
    platform::TimerHandle scheduleRepeating(std::chrono::milliseconds interval,
                                            Task task) override {
        return inner_->scheduleRepeating(interval, std::move(task));
    }

    // From here on every delay is real.
    void stopHurrying() {
        std::lock_guard lock(mutex_);
        pacing_.clear();
    }

  private:
    std::shared_ptr<platform::TimerScheduler> inner_;
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> pacing_;
};

// Puts pacing timers over the graph's own, before the wiring has taken any timer from it.
inline std::shared_ptr<PacingTimers> hurryScreenPacing(AppGraph& graph) {
    auto timers = std::make_shared<PacingTimers>(
        graph.timers(),
        std::vector<std::chrono::milliseconds>{
            launch::SplashViewController::kHandOverDelay,
            std::chrono::milliseconds(ui::account::SignInScreenModel::kRevealMilliseconds)});
    // The graph offers no setter: the tests alone swap its scheduler, once, right after build().
    const_cast<std::shared_ptr<platform::TimerScheduler>&>(graph.timers()) = timers;
    return timers;
}

}  // namespace qox::app::testing
