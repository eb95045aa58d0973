#pragma once

#include <chrono>
#include <cstdint>

namespace qox::core {

// Whole weeks between `now` and `date`, in either direction, counted on the local calendar
// (a week that spans a daylight-saving change is still a week): 20 days give 2, six days and
// 23 hours give 0. Never negative.
std::int64_t weekOfMonth(std::chrono::system_clock::time_point date,
                         std::chrono::system_clock::time_point now);

}  // namespace qox::core
