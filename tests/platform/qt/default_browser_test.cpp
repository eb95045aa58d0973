/*
 * These tests check how the default web browser query reads the answer of an external program,
 * using small shell scripts in its place. The blocking form and the callback form must agree: a
 * browser counts only if the program exits with zero and prints a name. The callback form must
 * also answer exactly once, from the event loop, and leave that loop free while the program runs.
 */
#include "platform/qt/default_browser.h"

#include "qt_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <fstream>
#include <optional>

namespace qox::platform {
namespace {

// A stand-in for xdg-mime that prints `answer` and ends with `exitCode`, after `delay` (a
// loaded machine).
std::string fakeQuery(const testing::TempDir& dir, const std::string& name,
                      const std::string& answer, int exitCode, const std::string& delay = "0") {
    const std::string path = dir.file(name);
    // The answer sits inside single quotes in the script, so it must not contain one itself;
    // newlines pass through as they are. The temporary stream is closed when this statement ends,
    // before the script can be run.
    std::ofstream(path) << "#!/bin/sh\nsleep " << delay << "\nprintf '%s' '" << answer << "'\nexit "
                        << exitCode << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(DefaultBrowserTest, OnlyANamedDesktopFileCountsAsABrowser) {
    testing::application();
    testing::TempDir dir;
    // The last entry prints a good name but exits with 3, and the exit code wins.
    const struct {
        std::string answer;
        int exitCode;
        bool browser;
    } cases[] = {
        {"firefox-esr.desktop\n", 0, true},
        {"", 0, false},
        {"  \n", 0, false},
        {"firefox-esr.desktop\n", 3, false},
    };
    int index = 0;
    for (const auto& entry : cases) {
        const auto program =
            fakeQuery(dir, "xdg-mime-" + std::to_string(index++), entry.answer, entry.exitCode);
        EXPECT_EQ(hasDefaultWebBrowser(2000, program), entry.browser) << entry.answer;
    }
    EXPECT_FALSE(hasDefaultWebBrowser(2000, dir.file("missing")));
}

// The asked question answers as the waited one does, later, once.
TEST(DefaultBrowserTest, TheAskedQuestionAnswersOnceWithWhatTheDesktopSaid) {
    testing::application();
    testing::TempDir dir;
    // The "hanging" script sleeps for 30 seconds against a limit of 200 ms, so the time-out must
    // give false although a name would have followed.
    const struct {
        std::string program;
        int timeoutMs;
        bool browser;
    } cases[] = {
        {fakeQuery(dir, "named", "firefox-esr.desktop\n", 0), 10000, true},
        {fakeQuery(dir, "empty", "", 0), 10000, false},
        {fakeQuery(dir, "failed", "firefox-esr.desktop\n", 3), 10000, false},
        {dir.file("missing"), 10000, false},
        {fakeQuery(dir, "hanging", "firefox-esr.desktop\n", 0, "30"), 200, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.program);
        std::vector<bool> answers;
        askDefaultWebBrowser([&](bool named) { answers.push_back(named); }, entry.timeoutMs,
                             entry.program);
        EXPECT_TRUE(answers.empty()) << "the answer comes from the event loop";
        ASSERT_TRUE(testing::processEventsUntil([&] { return !answers.empty(); }, 20000));
        // One more turn of the loop, so that a second callback would show up as an extra element.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, std::vector<bool>{entry.browser});
    }
}

// A slow desktop holds nothing: the event loop turns while it thinks, and its answer counts.
TEST(DefaultBrowserTest, TheEventLoopTurnsWhileASlowDesktopAnswers) {
    testing::application();
    testing::TempDir dir;
    const auto program = fakeQuery(dir, "slow", "firefox-esr.desktop\n", 0, "1");
    std::optional<bool> answer;
    bool turned = false;
    // Queued before the question is asked; it records true only if it fires while the answer is
    // still outstanding.
    QTimer::singleShot(0, [&] { turned = !answer.has_value(); });
    askDefaultWebBrowser([&](bool named) { answer = named; }, 15000, program);
    ASSERT_TRUE(testing::processEventsUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_TRUE(turned) << "a timer fired before the answer";
    EXPECT_EQ(answer, true);
}

}  // namespace
}  // namespace qox::platform
