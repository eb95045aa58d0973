#pragma once

#include "platform/clock.h"

#include <string>

namespace qox::platform {

// Seconds since 2001-01-01 00:00 UTC (the reference date the stored identifiers have always
// used), as a double written in its shortest text that reads back to the same value.
double referenceDateSeconds(Clock::WallTime time);

// A new connection-attempt identifier for "AppPreference.onGoingConnectionId".
std::string newConnectionIdentifier(const Clock& clock);
// The identifier of an attempt started `referenceSeconds` after the reference date.
std::string connectionIdentifierAt(double referenceSeconds);

}  // namespace qox::platform
