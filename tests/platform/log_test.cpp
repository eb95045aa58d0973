/*
 * Tests the log from the call to its outlet: how a line is put together, which category its source
 * file gives, and whether it reaches a router or a capturing sink. It also tests the masking that
 * replaces sensitive values in URLs, bare queries and JSON. Sink and router are shared by the
 * whole process, so a test that replaces one puts it back, through LogCapture or by hand.
 */
#include "platform/log.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace qox::platform {
namespace {

using nlohmann::json;

using testing::LogCapture;

TEST(LogTest, WritesComponentPrefixedLines) {
    LogCapture capture;
    Log::line("AppDelegate", "LanguageManager initialized and initial bundle language set.");
    Log::line("plain line");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[AppDelegate] LanguageManager initialized and initial bundle language set.",
                  "plain line"}));
}

TEST(LogTest, LinesFromManyThreadsStayWhole) {
    LogCapture capture;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                Log::line("T" + std::to_string(t), std::string(64, static_cast<char>('a' + t)));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        // The tag takes five characters, as in "[T3] ", which holds while kThreads is at most 10.
        // The last letter names the thread, 'd' giving 3, so a line mixed from two threads cannot
        // match. The order of lines between threads is not checked.
        ASSERT_EQ(line.size(), 5u + 64u);
        char fill = line.back();
        EXPECT_EQ(line, "[T" + std::to_string(fill - 'a') + "] " + std::string(64, fill));
    }
}

// The folders after src or tools become the category, and the last such folder counts:
// /home/src/x/tools/provider gives qox.provider. The folder name has to match as a whole, so mysrc
// gives plain qox.
TEST(LogTest, CategoryIsTheSourceFolder) {
    for (const auto& [file, category] : std::vector<std::pair<std::string, std::string>>{
             {"/work/repo/src/core/localizer.cpp", "qox.core"},
             {"../../src/ui/dashboard/main_window.cpp", "qox.ui.dashboard"},
             {"src/platform/qt/qt_workspace.cpp", "qox.platform.qt"},
             {"/home/src/x/tools/provider/main.cpp", "qox.provider"},
             {"/home/mysrc/core/a.cpp", "qox"},
             {"main.cpp", "qox"}}) {
        EXPECT_EQ(Log::categoryOf(file), category) << file;
    }
}

TEST(LogTest, TheRouterGetsEachLineWithItsLevelAndCategoryAndMayDropDebug) {
    std::vector<std::tuple<LogLevel, std::string, std::string>> routed;
    Log::Router router;
    router.enabled = [](LogLevel level, const std::string&) { return level != LogLevel::Debug; };
    router.write = [&](LogLevel level, const std::string& category, std::string_view line) {
        // The line arrives as a view, so it is copied to outlast the call.
        routed.emplace_back(level, category, std::string(line));
    };
    auto previous = Log::setRouter(router);
    EXPECT_FALSE(Log::enabled(LogLevel::Debug));
    Log::debug("Trace", "dropped");
    Log::line("Info", "kept");
    Log::warning("Warn", "kept");
    Log::error("Err", "kept");
    // Put back before the checks, because the router's write function refers to a local of this
    // test.
    Log::setRouter(previous);
    // Lines carry the category of the file that logs them, so the expected one is worked out from
    // this file's own path.
    const std::string here = Log::categoryOf(__FILE__);
    EXPECT_EQ(routed, (std::vector<std::tuple<LogLevel, std::string, std::string>>{
                          {LogLevel::Info, here, "[Info] kept"},
                          {LogLevel::Warning, here, "[Warn] kept"},
                          {LogLevel::Error, here, "[Err] kept"}}));
    // A capturing sink sees every level.
    LogCapture capture;
    Log::debug("Trace", "seen");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[Trace] seen"});
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
struct MaskCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Written from the root as ::testing, because plain testing in this namespace means
// qox::platform::testing.
class MaskingTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskingTest, MasksSensitiveValues) {
    EXPECT_EQ(maskSensitive(GetParam().input), GetParam().expected);
}

// Matching ignores case, so Email is masked, and an empty value stays empty. The expected JSON has
// its keys sorted, which moves expires ahead of user_name, and the number 42 turns into a string.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskingTest,
    ::testing::Values(
        MaskCase{"urlQuery",
                 "https://api.example/v1/login?username=ann%40x.io&password=hunter2&locale=en",
                 "https://api.example/v1/login?username=<redacted>&password=<redacted>&locale=en"},
        MaskCase{"fragmentKept", "https://x/cb?code=1&access_token=abc#frag",
                 "https://x/cb?code=1&access_token=<redacted>#frag"},
        MaskCase{"bareQuery", "refresh_token=r1&Email=a@b.c&x=1",
                 "refresh_token=<redacted>&Email=<redacted>&x=1"},
        MaskCase{"emptyValueStaysEmpty", "token=&a=b", "token=&a=b"},
        MaskCase{"noQuery", "https://api.example/v1/servers", "https://api.example/v1/servers"},
        MaskCase{"plainText", "connection failed", "connection failed"},
        MaskCase{"json",
                 R"({"data":{"access_token":"a","user_name":"ann","expires":3600},)"
                 R"("items":[{"vpnPassword":"p"}],"token":42})",
                 R"({"data":{"access_token":"<redacted>","expires":3600,"user_name":"<redacted>"},)"
                 R"("items":[{"vpnPassword":"<redacted>"}],"token":"<redacted>"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two secrets of different length give the same text, while an empty one stays empty, so a log
// still shows that no value was there.
TEST(MaskingTest, MaskSecretHidesContentAndLength) {
    EXPECT_EQ(maskSecret("hunter2"), "<redacted>");
    EXPECT_EQ(maskSecret("a much longer secret value"), "<redacted>");
    EXPECT_EQ(maskSecret(""), "");
}

// PASSWORD and loginPassword must match in spite of case and a leading word, while code and status
// stay readable.
TEST(MaskingTest, SensitiveNames) {
    for (const char* name : {"token", "password", "access_token", "refresh_token", "username",
                             "user_name", "email", "PASSWORD", "loginPassword", "client_secret"}) {
        EXPECT_TRUE(isSensitiveName(name)) << name;
    }
    for (const char* name : {"locale", "device_id", "app_version", "status", "code"}) {
        EXPECT_FALSE(isSensitiveName(name)) << name;
    }
}

}  // namespace
}  // namespace qox::platform
