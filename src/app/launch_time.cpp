/*
 * Keeps one process-wide start time in an atomic, reading 0.0 until it is set.
 */
#include "app/launch_time.h"

#include <atomic>

namespace qox::app {

namespace {

std::atomic<double> launchStamp{0.0};

}  // namespace

double launchStartTime() {
    return launchStamp.load();
}

void setLaunchStartTime(double seconds) {
    launchStamp.store(seconds);
}

}  // namespace qox::app
