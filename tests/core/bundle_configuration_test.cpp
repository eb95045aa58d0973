/*
 * Writes property lists to disk and loads them through a bundle to check required keys, value
 * types and the release code fallback, then checks how weeks between two times are counted.
 * infoPlist gives a complete list that a test alters by one entry, bundleWith puts it where the
 * bundle looks, and the loader returns either the values or an error that names the key. The week
 * tests use fixed times, so their results do not depend on the day they run.
 */
#include "core/bundle_configuration.h"
#include "core/week_of_month.h"

#include "../platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace qox::core {
namespace {

using platform::Bundle;
using platform::testing::TempDir;

// An Info.plist with every required key; `entries` replace or add raw "<key>…</key><value>"
// pairs, and an empty value removes the key.
std::string infoPlist(const std::map<std::string, std::string>& entries = {}) {
    std::map<std::string, std::string> values = {
        {"CFBundleShortVersionString", "<string>3.4.0</string>"},
        {"CFBundleVersion", "<string>57</string>"},
        {"Release Code", "<string>BETA</string>"},
        {"Data Store Version", "<integer>4</integer>"},
        {"Application Bundle identifier", "<string>com.example.app</string>"},
        {"Launcher Bundle identifier", "<string>com.example.launcher</string>"},
        {"Packet Tunnel Identifier", "<string>com.example.tunnel</string>"},
        {"Wireguard Packet Tunnel Identifier", "<string>com.example.wg</string>"},
        {"Packet Tunnel Group", "<string>group.com.example</string>"},
    };
    for (const auto& [key, value] : entries) {
        values[key] = value;
    }
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
    for (const auto& [key, value] : values) {
        if (!value.empty()) {
            // Keys and values go in as raw XML without escaping, so a caller has to pass complete,
            // well-formed elements.
            xml += "<key>" + key + "</key>" + value;
        }
    }
    return xml + "</dict></plist>";
}

class BundleConfigurationTest : public ::testing::Test {
  protected:
    // Each call uses the same folders under dir_, so a list written later takes the place of an
    // earlier one.
    Bundle bundleWith(const std::optional<std::string>& plist) {
        if (plist) {
            dir_.write("res/Info.plist", *plist);
        } else {
            std::filesystem::create_directories(dir_.path() / "res");
        }
        return Bundle((dir_.path() / "res").string(), (dir_.path() / "data").string());
    }

    TempDir dir_;
};

TEST_F(BundleConfigurationTest, ReadsEveryKeyAndJoinsVersionWithBuild) {
    auto config = BundleConfiguration::load(bundleWith(infoPlist()));
    ASSERT_TRUE(config.ok()) << config.error().localizedDescription;
    const auto& c = config.value();
    EXPECT_EQ(c.shortVersion(), "3.4.0");
    EXPECT_EQ(c.versionWithBuild(), "3.4.0 (57)");
    EXPECT_EQ(c.releaseCode(), "BETA");
    EXPECT_EQ(c.dataStoreVersion(), 4);
    EXPECT_EQ(c.applicationBundleIdentifier(), "com.example.app");
    EXPECT_EQ(c.launcherBundleIdentifier(), "com.example.launcher");
    EXPECT_EQ(c.packetTunnelIdentifier(), "com.example.tunnel");
    EXPECT_EQ(c.wireguardPacketTunnelIdentifier(), "com.example.wg");
    EXPECT_EQ(c.packetTunnelGroup(), "group.com.example");
}

TEST_F(BundleConfigurationTest, ReleaseCodeFallsBackToProduction) {
    const std::optional<std::string> cases[] = {
        infoPlist({{"Release Code", ""}}),                      // absent
        infoPlist({{"Release Code", "<integer>3</integer>"}}),  // not text
        std::nullopt,                                           // no Info.plist at all
    };
    for (const auto& plist : cases) {
        EXPECT_EQ(BundleConfiguration::readReleaseCode(bundleWith(plist)), "PRODUCTION");
        // load also needs every other required key, so it is tried only with the generated lists,
        // which hold them all.
        if (plist) {
            auto config = BundleConfiguration::load(bundleWith(plist));
            ASSERT_TRUE(config.ok());
            EXPECT_EQ(config.value().releaseCode(), "PRODUCTION");
        }
    }
}

TEST_F(BundleConfigurationTest, MissingOrMistypedRequiredKeysAreReportedByName) {
    struct Case {
        std::string key;
        std::string value;
        long code;
    };
    // An absent key and a key of the wrong type have separate codes. Neither the text "4" nor the
    // fraction 4.5 is accepted as the version number: nothing is converted or rounded.
    const Case cases[] = {
        {"CFBundleVersion", "", BundleConfiguration::kMissingKey},
        {"Packet Tunnel Group", "", BundleConfiguration::kMissingKey},
        {"Data Store Version", "<string>4</string>", BundleConfiguration::kWrongType},
        {"Data Store Version", "<real>4.5</real>", BundleConfiguration::kWrongType},
        {"Launcher Bundle identifier", "<true/>", BundleConfiguration::kWrongType},
    };
    for (const auto& c : cases) {
        auto config = BundleConfiguration::load(bundleWith(infoPlist({{c.key, c.value}})));
        ASSERT_FALSE(config.ok()) << c.key;
        EXPECT_EQ(config.error().domain, "BundleConfiguration");
        EXPECT_EQ(config.error().code, c.code) << c.key;
        // The code tells only the kind of failure, so the description has to say which key it was.
        EXPECT_NE(config.error().localizedDescription.find(c.key), std::string::npos)
            << config.error().localizedDescription;
    }

    // XML that breaks off cannot be parsed, so the error concerns the list as a whole and not a
    // missing key.
    auto unreadable = BundleConfiguration::load(bundleWith("<plist><dict><key>"));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().code, BundleConfiguration::kInfoUnreadable);
}

TEST(WeekOfMonth, CountsWholeWeeksInEitherDirection) {
    using namespace std::chrono;
    const system_clock::time_point now = sys_days(year{2026} / 3 / 10) + hours(12);
    // The distance is counted in full weeks and has no sign: 20 days in either direction give 2,
    // since 20 / 7 is rounded down, and one minute short of 7 days still gives 0.
    const std::pair<system_clock::duration, std::int64_t> cases[] = {
        {hours(0), 0},
        {days(20), 2},
        {-days(20), 2},
        {days(6), 0},
        {-days(6), 0},
        {days(7), 1},
        {days(7) - minutes(1), 0},
        {-days(35), 5},
    };
    for (const auto& [offset, weeks] : cases) {
        // The offset is printed in minutes so that a failure at one minute short of a week can be
        // told from one at a full week.
        EXPECT_EQ(weekOfMonth(now + offset, now), weeks)
            << duration_cast<minutes>(offset).count() << " min";
    }
}

TEST(WeekOfMonth, AWeekAcrossADaylightSavingChangeIsStillAWeek) {
    // Without the zone data the name set below could not be resolved, and there would be no clock
    // change to test.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Warsaw")) {
        GTEST_SKIP() << "no time zone data";
    }
    const char* previous = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. After that,
    // previous serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Europe/Warsaw", 1);
    ::tzset();
    using namespace std::chrono;
    // 2026-03-25 12:00 CET; clocks go forward on the 29th, so seven calendar days later is
    // 167 hours away.
    const system_clock::time_point now = sys_days(year{2026} / 3 / 25) + hours(11);
    // A week taken as a fixed 168 hours would give 0 here; by the local calendar 167 hours reach
    // noon on the seventh day and give 1. With 166 hours the local time is only 11:00 on that day,
    // so the week is not complete.
    EXPECT_EQ(weekOfMonth(now + hours(167), now), 1);
    EXPECT_EQ(weekOfMonth(now + hours(166), now), 0);
    // The time zone belongs to the whole process, so later tests would inherit it. The checks
    // above are EXPECTs, which do not leave the test, so this is reached even when they fail.
    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace qox::core
