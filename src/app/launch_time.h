#pragma once

namespace qox::app {

// The time the process entry ran, in seconds since 1 January 2001 UTC.
double launchStartTime();
void setLaunchStartTime(double seconds);

}  // namespace qox::app
