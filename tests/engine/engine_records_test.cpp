/*
 * Checks the conversions from raw engine values to what the application shows or stores: state
 * codes, byte counts and the text ids of connections. The inputs are tables and fixed clock
 * instants with known answers, so no SDK or second thread takes part.
 */
#include "engine/engine_records.h"
#include "platform/connection_identifier.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace qox::engine {
namespace {

// A code outside 0 to 6 has to give no state rather than a cast to an enumerator that does not
// exist; 7 and -1 lie just past the two ends.
TEST(EngineRecordsTest, StatesComeOnlyFromTheirRawValues) {
    const std::pair<int, std::optional<EngineConnectionState>> cases[] = {
        {0, EngineConnectionState::Connected},
        {4, EngineConnectionState::Disconnecting},
        {6, EngineConnectionState::UnableToBrowse},
        {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [raw, state] : cases) {
        EXPECT_EQ(engineConnectionStateFromRaw(raw), state) << raw;
    }
}

TEST(EngineRecordsTest, TrafficScalesAtEachPowerOf1024) {
    // Unit 4 is the last step: 3000 times 2^40 stays 3000.0 in unit 4 instead of moving on to a
    // fifth.
    const std::uint64_t tera = 1ULL << 40;
    const std::tuple<std::uint64_t, double, int> cases[] = {
        {0, 0, 0},
        {1023, 1023, 0},
        {1024, 1.0, 1},
        {(1ULL << 30) - 1, static_cast<double>((1ULL << 30) - 1) / (1 << 20), 2},
        {1ULL << 30, 1.0, 3},
        {tera, 1.0, 4},
        {tera * 3000, 3000.0, 4},
    };
    for (const auto& [count, value, unit] : cases) {
        const auto [scaledValue, scaledUnit] = DataTransmission::scaled(count);
        EXPECT_DOUBLE_EQ(scaledValue, value) << count;
        EXPECT_EQ(scaledUnit, unit) << count;
    }
    // (2^30 - 1) / 2^20 is about 1023.999999; rounded up it would read as 1024 of a unit that ends
    // below that.
    EXPECT_LT(DataTransmission::scaled((1ULL << 30) - 1).first, 1024.0);
    const DataTransmission both{1024, 5};
    EXPECT_EQ(both.scaledValues().first.second, 1);
    EXPECT_EQ(both.scaledValues().second.second, 0);
}

TEST(ConnectionIdentifierTest, CountsSecondsFromTheReferenceDateInShortestText) {
    platform::FakeClock clock;
    // 2001-01-01 00:00:00 UTC plus 1.5 s.
    clock.setNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(978307201500)));
    EXPECT_EQ(platform::newConnectionIdentifier(clock), "1.5");

    clock.setNow(std::chrono::system_clock::time_point(
        std::chrono::microseconds(1765700000123456)));  // a December 2025 instant
    const std::string id = platform::newConnectionIdentifier(clock);
    double parsed = 0;
    std::from_chars(id.data(), id.data() + id.size(), parsed);
    EXPECT_EQ(parsed, platform::referenceDateSeconds(clock.now()));  // reads back exactly
    EXPECT_NE(id.find('.'), std::string::npos);
    // The expected value is 787392800.123456. Doubles of this size lie about 1.2e-7 apart, so 1e-5
    // leaves room for the rounding of the subtraction.
    EXPECT_NEAR(parsed, 1765700000.123456 - 978307200, 1e-5);
}

}  // namespace
}  // namespace qox::engine
