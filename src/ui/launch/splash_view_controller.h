#pragma once

#include "platform/timer_scheduler.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace qox::launch {

// The first content of the main window: sizes the first window to 760 by 500 and, three
// seconds later, hands its own window over to the initial screen ("LoginStoryboardID").
class SplashViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kInitialScene = "LoginStoryboardID";
    static constexpr int kWindowWidth = 760;
    static constexpr int kWindowHeight = 500;
    static constexpr std::chrono::seconds kHandOverDelay{3};

    SplashViewController(std::shared_ptr<platform::TimerScheduler> timers,
                         QWidget* parent = nullptr);

    // Sizes the window and schedules the hand-over; the host calls it once the splash is its
    // content.
    void viewDidLoad();

  private:
    void handOver();

    std::shared_ptr<platform::TimerScheduler> timers_;
    platform::TimerHandle handOverTimer_;
};

}  // namespace qox::launch
