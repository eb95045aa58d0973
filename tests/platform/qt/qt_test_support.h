#pragma once

#include "event_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>

namespace qox::platform::testing {

// One application object per test process, created on first use on the test's main thread.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() != nullptr
                                       ? QCoreApplication::instance()
                                       : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds. The deadline only stops a broken test from hanging.
inline bool processEventsUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    return qox::event_wait::runEventsUntil(done, std::chrono::milliseconds(deadlineMs));
}

}  // namespace qox::platform::testing
