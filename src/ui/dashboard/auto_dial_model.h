#pragma once

#include "platform/timer_scheduler.h"
#include "ui/dashboard/dashboard_services.h"

#include <functional>
#include <string>

namespace qox::dashboard {

// The ten-second countdown of the kill-switch alert after a failed connection. It counts from
// when its own alert is on screen, shows 9 ... 1, and at the end closes that alert (never
// another sheet) and reconnects with a new attempt identifier. An answered or vanished alert
// stops it without a reconnect.
class AutoDialModel : public std::enable_shared_from_this<AutoDialModel> {
  public:
    static constexpr int kStart = 10;
    static constexpr int kEnd = 1;

    struct AlertHooks {
        std::function<bool()> isOpen;  // the countdown's own alert is still on screen
        std::function<void()> close;   // closes that alert without an answer
    };

    explicit AutoDialModel(DashboardServices services) : services_(std::move(services)) {}

    void setAlertHooks(AlertHooks hooks) { hooks_ = std::move(hooks); }
    // The alert is on screen: tick once a second. A second call does nothing.
    void start();
    // The alert was answered or closed.
    void stop();
    bool isRunning() const { return timer_.isValid(); }
    int current() const { return start_; }
    // The text under the count, "" before the first tick.
    const std::string& message() const { return message_; }
    // Runs after each change of message().
    std::function<void()> onChange;
    void updateTime();

  private:
    DashboardServices services_;
    AlertHooks hooks_;
    platform::TimerHandle timer_;
    bool started_ = false;
    int start_ = kStart;
    std::string message_;
};

}  // namespace qox::dashboard
