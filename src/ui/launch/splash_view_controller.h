#pragma once

#include "platform/timer_scheduler.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace qox::launch {

// The first content of the main window, the application's logo: sizes the first window to 760
// by 500 and, three seconds later, hands its own window over to the initial screen
// ("LoginStoryboardID").
class SplashViewController : public QWidget {
  public:
    static constexpr const char* kStoryboard = "Main";
    static constexpr const char* kInitialScene = "LoginStoryboardID";
    static constexpr int kWindowWidth = 760;
    static constexpr int kWindowHeight = 500;
    static constexpr std::chrono::seconds kHandOverDelay{3};
    static constexpr int kLogoSide = 96;

    SplashViewController(std::shared_ptr<platform::TimerScheduler> timers,
                         QWidget* parent = nullptr);

    // Sizes the window and schedules the hand-over; the host calls it once the splash is its
    // content.
    void viewDidLoad();
    // Schedules the hand-over on `timers`: for a splash put on screen before the services
    // existed (made without timers).
    void handOverLater(std::shared_ptr<platform::TimerScheduler> timers);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void handOver();

    std::shared_ptr<platform::TimerScheduler> timers_;
    platform::TimerHandle handOverTimer_;
};

}  // namespace qox::launch
