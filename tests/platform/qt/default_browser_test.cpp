#include "platform/qt/default_browser.h"

#include "qt_test_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qox::platform {
namespace {

// A stand-in for xdg-mime that prints `answer` and ends with `exitCode`.
std::string fakeQuery(const testing::TempDir& dir, const std::string& name,
                      const std::string& answer, int exitCode) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s' '" << answer << "'\nexit " << exitCode << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(DefaultBrowserTest, OnlyANamedDesktopFileCountsAsABrowser) {
    testing::application();
    testing::TempDir dir;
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

}  // namespace
}  // namespace qox::platform
