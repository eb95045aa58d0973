/*
 * Subscribes to logind's sleep signal once a handler is set and routes each signal to the matching
 * handler, on a single attempt whose failure is logged.
 */
#include "platform/qt/logind_sleep_watcher.h"

#include "platform/log.h"

namespace qox::platform {

LogindSleepWatcher::LogindSleepWatcher(BusFactory bus, QString service, QObject* parent)
    : QObject(parent), busFactory_(std::move(bus)), service_(std::move(service)) {}

void LogindSleepWatcher::watch() {
    if (started_) return;
    // Set before the bus is tried, so a failed attempt is not repeated by later setHandlers()
    // calls.
    started_ = true;
    QDBusConnection bus = busFactory_();
    if (!bus.isConnected()) {
        Log::line("SleepWatcher", "No system bus; sleep and wake events are not reported");
        return;
    }
    watching_ = bus.connect(service_, QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"),
                            QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    if (!watching_) {
        Log::line("SleepWatcher", "Cannot watch logind; sleep and wake events are not reported");
    }
}

void LogindSleepWatcher::setHandlers(Handler willSleep, Handler didWake) {
    // Stored before subscribing, so the first signal finds its handler. Passing two empty handlers
    // later keeps the subscription, but the slot then has nothing to call.
    willSleep_ = std::move(willSleep);
    didWake_ = std::move(didWake);
    if (willSleep_ || didWake_) watch();
}

void LogindSleepWatcher::onPrepareForSleep(bool sleeping) {
    const Handler& handler = sleeping ? willSleep_ : didWake_;
    if (handler) {
        handler();
    }
}

}  // namespace qox::platform

#include "moc_logind_sleep_watcher.cpp"
