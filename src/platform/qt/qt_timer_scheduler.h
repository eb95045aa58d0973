#pragma once

#include "platform/timer_scheduler.h"

#include <QObject>
#include <QPointer>

namespace qox::platform {

// Timers over QTimer on the thread of `context` (the application object: the main thread).
// Scheduling from another thread hops to that thread first, so the delay starts a moment
// later. Timers die with the scheduler or the context, whichever goes first; build and
// destroy the scheduler on the context's thread, where its timers live.
class QtTimerScheduler : public TimerScheduler {
  public:
    explicit QtTimerScheduler(QObject* context);
    ~QtTimerScheduler() override;

    QtTimerScheduler(const QtTimerScheduler&) = delete;
    QtTimerScheduler& operator=(const QtTimerScheduler&) = delete;

    TimerHandle scheduleOnce(std::chrono::milliseconds delay, Task task) override;
    TimerHandle scheduleRepeating(std::chrono::milliseconds interval, Task task) override;

  private:
    TimerHandle start(std::chrono::milliseconds interval, bool repeating, Task task);

    QPointer<QObject> host_;  // parent of the timers; lives on the context's thread
};

}  // namespace qox::platform
