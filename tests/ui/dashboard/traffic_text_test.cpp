/*
 * Checks how TrafficText turns a pair of byte counters into number and unit texts, with the
 * decimal mark chosen by the caller.
 */
#include "ui/dashboard/traffic_text.h"

#include <gtest/gtest.h>

namespace qox::dashboard {
namespace {

TEST(TrafficTextTest, ScalesAndWritesBothCountersOnceAKilobyteCameIn) {
    struct Case {
        std::uint64_t in;
        std::uint64_t out;
        char mark;
        std::optional<TrafficTexts> expected;
    };
    const std::uint64_t kib = 1024;
    // Units step by 1024 and the unit is chosen before rounding: one byte short of a gigabyte is
    // 1023.999 MB and prints as 1024 MB. 1234567 / 1048576 = 1.177 gives 1.18, and larger amounts
    // stay in TB.
    const std::vector<Case> cases = {
        {1023, 5000, '.', std::nullopt},  // under a kilobyte in: nothing changes
        {1536, 512, '.', TrafficTexts{"1.5", "KB", "512", "B"}},
        {1536, 512, ',', TrafficTexts{"1,5", "KB", "512", "B"}},
        {kib * kib, 0, '.', TrafficTexts{"1", "MB", "0", "B"}},
        {kib * kib * kib - 1, 0, '.', TrafficTexts{"1024", "MB", "0", "B"}},
        {kib * kib * kib * kib, kib * 1000, '.', TrafficTexts{"1", "TB", "1000", "KB"}},
        {1234567, 1000 * kib * kib * kib, '.', TrafficTexts{"1.18", "MB", "1000", "GB"}},
        {kib * 1001, 2 * kib * kib * kib * kib * kib, '.',
         TrafficTexts{"1001", "KB", "2048", "TB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out) + " " + c.mark);
        EXPECT_EQ(TrafficText::format({c.in, c.out}, c.mark), c.expected);
    }
}

}  // namespace
}  // namespace qox::dashboard
