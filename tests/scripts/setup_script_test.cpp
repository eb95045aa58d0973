// scripts/setup against the real dpkg-query over a package database of the test's own: which
// packages it installs, and that it asks dpkg once for the whole list.
#include "script_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qox::scripts {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// This machine's package database with some packages taken out and others left as removed
// (their configuration files kept), as on a machine that lacks them.
std::string databaseWithout(const std::set<std::string>& absent,
                            const std::set<std::string>& removed) {
    std::string result;
    std::stringstream stanzas(readAll("/var/lib/dpkg/status"));
    std::string stanza;
    auto flush = [&] {
        if (stanza.empty()) return;
        const auto name = stanza.substr(9, stanza.find('\n') - 9);  // "Package: <name>"
        if (!absent.contains(name)) {
            if (removed.contains(name)) {
                const auto at = stanza.find("Status: ");
                stanza.replace(at, stanza.find('\n', at) - at, "Status: deinstall ok config-files");
            }
            result += stanza + "\n";
        }
        stanza.clear();
    };
    for (std::string line; std::getline(stanzas, line);) {
        if (line.empty()) {
            flush();
        } else {
            stanza += line + "\n";
        }
    }
    flush();
    return result;
}

struct SetupRun {
    std::string output;
    int dpkgQueries = 0;
    std::vector<std::string> aptCalls;
};

// Runs scripts/setup with dpkg reading `database` and apt-get (and sudo) recording their calls.
SetupRun runSetup(const TempDir& dir, const std::string& database) {
    dir.write("dpkg/status", database);
    const auto bin = dir.path() / "bin";
    fs::create_directories(bin);
    testing::writeScript(bin / "dpkg-query", "echo query >>\"" + dir.file("dpkg.calls") + "\"\n" +
                                                 "exec /usr/bin/dpkg-query \"$@\"");
    testing::writeScript(bin / "apt-get", "echo \"$*\" >>\"" + dir.file("apt.calls") + "\"");
    testing::writeScript(bin / "sudo", "exec \"$@\"");
    const std::string command =
        "DPKG_ADMINDIR='" + dir.file("dpkg") + "' PATH='" + bin.string() + ":" +
        std::getenv("PATH") + "' bash '" QOX_SCRIPTS_DIR "/setup' >'" + dir.file("out") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readAll(dir.file("out"));
    SetupRun run;
    run.output = readAll(dir.file("out"));
    run.dpkgQueries = static_cast<int>(lines(readAll(dir.file("dpkg.calls"))).size());
    run.aptCalls = lines(readAll(dir.file("apt.calls")));
    return run;
}

TEST(SetupScript, AsksDpkgOnceAndInstallsNothingWhenEverythingIsThere) {
    TempDir dir;
    const auto run = runSetup(dir, databaseWithout({}, {}));
    EXPECT_EQ(run.dpkgQueries, 1);
    EXPECT_TRUE(run.aptCalls.empty());
    EXPECT_EQ(run.output, "");
}

TEST(SetupScript, InstallsExactlyThePackagesThatAreMissingOrRemoved) {
    struct Case {
        std::set<std::string> absent;
        std::set<std::string> removed;
        std::string installed;
    };
    const Case cases[] = {
        {{"mold"}, {}, "mold"},
        {{"ninja-build", "xauth"}, {}, "ninja-build xauth"},
        {{}, {"clang-format"}, "clang-format"},
        {{"cmake"}, {"desktop-file-utils"}, "cmake desktop-file-utils"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        TempDir dir;
        const auto run = runSetup(dir, databaseWithout(c.absent, c.removed));
        EXPECT_EQ(run.dpkgQueries, 1);
        EXPECT_EQ(run.output, "setup: installing " + c.installed + "\n");
        ASSERT_EQ(run.aptCalls.size(), 2u);
        EXPECT_EQ(run.aptCalls[0], "update -qq");
        EXPECT_EQ(run.aptCalls[1], "install -y -qq " + c.installed);
    }
}

}  // namespace
}  // namespace qox::scripts
