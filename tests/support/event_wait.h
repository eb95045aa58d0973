#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace qox::event_wait {

// Runs the event loop until `done` holds or `timeout` passes; tells whether it held. Between
// checks the loop sleeps until an event arrives: a waiting test costs no processor time, which
// the tests running beside it need. A tick wakes it every few milliseconds, because `done` may
// turn true off the loop (another thread, a child process, a file).
template <typename Predicate>
bool runEventsUntil(Predicate done, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace qox::event_wait
