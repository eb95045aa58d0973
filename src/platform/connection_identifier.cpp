/*
 * Turns a clock's wall time into fractional seconds since 2001 and prints that number as text, so
 * equal times give equal identifiers.
 */
#include "platform/connection_identifier.h"

#include <charconv>
#include <chrono>

namespace qox::platform {

namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

}  // namespace

double referenceDateSeconds(Clock::WallTime time) {
    const auto since = time - std::chrono::system_clock::time_point(
                                  std::chrono::seconds(kReferenceDateUnixSeconds));
    return std::chrono::duration<double>(since).count();
}

std::string newConnectionIdentifier(const Clock& clock) {
    return connectionIdentifierAt(referenceDateSeconds(clock.now()));
}

std::string connectionIdentifierAt(double referenceSeconds) {
    char buffer[64];
    // With no format given, to_chars writes the shortest round-trip text, at most 24 characters
    // for a double, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, referenceSeconds);
    return std::string(buffer, result.ptr);
}

}  // namespace qox::platform
