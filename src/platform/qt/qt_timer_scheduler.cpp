/*
 * Runs tasks after a delay or at an interval, with QTimer objects that are children of one host
 * object. start() makes a control for the caller and an arming step that builds the timer on the
 * host's thread, directly or through a queued call. The control's state is checked when the timer
 * is armed and again at each timeout, so a cancelled task is skipped even while the timer's own
 * stop is still queued.
 */
#include "platform/qt/qt_timer_scheduler.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace qox::platform {

namespace {

// The QTimer is touched only on the host's thread; cancel() from elsewhere sends it there.
class QtTimerControl : public FlagTimerControl,
                       public std::enable_shared_from_this<QtTimerControl> {
  public:
    explicit QtTimerControl(QPointer<QObject> host) : host_(std::move(host)) {}

    void cancel() override {
        // Marked first: an arming step still in the queue has no timer to stop yet and learns of
        // the cancel only from this.
        FlagTimerControl::cancel();
        QObject* host = host_.data();
        if (host == nullptr) {
            return;
        }
        // Deferred deletion: cancel() may run inside the timer's own timeout handler.
        auto stop = [this] {
            if (QTimer* timer = timer_.data()) {
                timer->stop();
                timer->deleteLater();
            }
        };
        if (QThread::currentThread() == host->thread()) {
            stop();
        } else {
            // The stop lambda uses this, so the queued call holds self to keep the control alive
            // until it has run.
            QMetaObject::invokeMethod(
                host, [self = shared_from_this(), stop] { stop(); }, Qt::QueuedConnection);
        }
    }

    void attach(QTimer* timer) { timer_ = timer; }

  private:
    QPointer<QObject> host_;
    QPointer<QTimer> timer_;
};

}  // namespace

QtTimerScheduler::QtTimerScheduler(QObject* context) : host_(new QObject(context)) {}

QtTimerScheduler::~QtTimerScheduler() {
    // Deleting the host deletes its child timers too. When the context went first, it took the
    // host along and this pointer is null.
    if (QObject* host = host_.data()) {
        if (QThread::currentThread() == host->thread()) {
            delete host;
        } else {
            host->deleteLater();
        }
    }
}

TimerHandle QtTimerScheduler::scheduleOnce(std::chrono::milliseconds delay, Task task) {
    return start(std::max(delay, std::chrono::milliseconds(0)), false, std::move(task));
}

TimerHandle QtTimerScheduler::scheduleRepeating(std::chrono::milliseconds interval, Task task) {
    // An interval of 0 or less becomes 1 ms, as a repeating QTimer at 0 would fire on every pass
    // of the event loop.
    return start(std::max(interval, std::chrono::milliseconds(1)), true, std::move(task));
}

TimerHandle QtTimerScheduler::start(std::chrono::milliseconds interval, bool repeating, Task task) {
    auto control = std::make_shared<QtTimerControl>(host_);
    QObject* host = host_.data();
    if (host == nullptr) {
        control->cancel();  // the application is gone; nothing would ever fire
        return TimerHandle(control);
    }
    auto arm = [control, host, interval, repeating, task = std::move(task)]() mutable {
        if (!control->isValid()) {
            return;  // cancelled before it reached this thread
        }
        auto* timer = new QTimer(host);
        // Qt's default coarse timer may be off by 5 percent, which is 50 ms on a delay of one
        // second.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeating);
        timer->setInterval(interval);
        control->attach(timer);
        // The control only points at the timer (QPointer), so holding it here makes no cycle
        // and keeps a detached timer running.
        QObject::connect(timer, &QTimer::timeout, timer,
                         [control, timer, repeating, task = std::move(task)] {
                             if (!repeating) {
                                 // Asked for before the claim, so the spent timer goes away even
                                 // when the claim is refused and the task is skipped.
                                 timer->deleteLater();
                                 if (!control->claimSingleFiring()) {
                                     return;
                                 }
                             } else if (!control->isValid()) {
                                 return;
                             }
                             task();
                         });
        timer->start();
    };
    if (QThread::currentThread() == host->thread()) {
        arm();
    } else {
        // Qt drops the queued call if the host is destroyed first, so the captured host pointer is
        // valid whenever the step runs.
        QMetaObject::invokeMethod(host, std::move(arm), Qt::QueuedConnection);
    }
    return TimerHandle(control);
}

}  // namespace qox::platform
