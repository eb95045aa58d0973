#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>

namespace qox::event_wait {

// Every wait is stretched by QOX_TEST_TIME_FACTOR (a whole number, 1 when unset): a run under
// valgrind (scripts/memcheck) is some twenty times slower than the ones the waits are sized for.
inline int timeFactor() {
    static const int factor = [] {
        const char* value = std::getenv("QOX_TEST_TIME_FACTOR");
        const int parsed = value ? std::atoi(value) : 1;
        return parsed > 0 ? parsed : 1;
    }();
    return factor;
}

// Runs the event loop until `done` holds or `timeout` passes; tells whether it held. Between
// checks the loop sleeps until an event arrives: a waiting test costs no processor time, which
// the tests running beside it need. A tick wakes it every few milliseconds, because `done` may
// turn true off the loop (another thread, a child process, a file).
template <typename Predicate>
bool runEventsUntil(Predicate done, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout * timeFactor());
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace qox::event_wait
