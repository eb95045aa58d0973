#pragma once

#include <QCoreApplication>

#include <chrono>

namespace qox::app::testing {

// Runs the event loop until `done` holds or the time-out passes; tells whether it held.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace qox::app::testing
