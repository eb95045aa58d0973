/*
 * Turns both instants into local day numbers with a wall time and divides the whole days between
 * them by seven. Comparing wall times instead of elapsed seconds lets a day of 23 or 25 hours
 * still count as one day.
 */
#include "core/week_of_month.h"

#include <ctime>
#include <utility>

namespace qox::core {

namespace {

struct LocalInstant {
    std::int64_t day = 0;              // days since 1970-01-01 on the local calendar
    std::int64_t nanosecondOfDay = 0;  // local wall time within that day
};

LocalInstant toLocal(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounds down, also before 1970, so the subsecond part stays between 0 and 999,999,999.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto subsecond = duration_cast<nanoseconds>(time - seconds).count();
    const std::time_t t = system_clock::to_time_t(system_clock::time_point(seconds));
    std::tm local{};
    localtime_r(&t, &local);
    const year_month_day date{year{local.tm_year + 1900},
                              month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    const std::int64_t secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return {sys_days(date).time_since_epoch().count(), secondOfDay * 1'000'000'000 + subsecond};
}

}  // namespace

std::int64_t weekOfMonth(std::chrono::system_clock::time_point date,
                         std::chrono::system_clock::time_point now) {
    auto from = toLocal(now);
    auto to = toLocal(date);
    if (to.day < from.day || (to.day == from.day && to.nanosecondOfDay < from.nanosecondOfDay)) {
        std::swap(from, to);
    }
    std::int64_t days = to.day - from.day;
    // From the 1st at 10:00 to the 8th at 09:00 is 7 calendar days, cut to 6, which gives 0 weeks.
    if (to.nanosecondOfDay < from.nanosecondOfDay) {
        --days;  // the last day is not complete
    }
    return days / 7;
}

}  // namespace qox::core
