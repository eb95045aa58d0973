/*
 * Checks how files are replaced through temporaries and how leftovers of killed processes are
 * cleared. A temporary is named after its target, followed by ".tmp-", a process id and a counter.
 * The cleanup relies on that pattern to tell a dead writer's file from a live one's, and the
 * writer relies on the counter to get past names already taken. The tests look at whole folder
 * listings, so a file removed or left by mistake shows up.
 */
#include "platform/atomic_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace qox::platform {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
    // The child has to be waited for: until it is reaped, its pid still belongs to a zombie and
    // would look alive.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(AtomicFileTest, StaleTemporariesOfTheFileAreRemovedAndNothingElse) {
    testing::TempDir directory;
    const std::string path = directory.file("defaults.json");
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // Our own pid counts as stale, because this process has no write under way. The parent is
    // alive, so its file stays. The names without a numeric counter and the other file's temporary
    // show that the match covers the whole name.
    const std::vector<Case> cases = {
        {"defaults.json.tmp-" + self + "-0", true},  // an earlier process with our pid
        {"defaults.json.tmp-" + std::to_string(deadPid()) + "-7", true},
        {"defaults.json.tmp-" + std::to_string(::getppid()) + "-7", false},  // may be writing
        {"defaults.json.tmp-" + self, false},                                // not our pattern
        {"defaults.json.tmp-" + self + "-x", false},
        {"defaults.json.corrupt-20260101T000000Z", false},
        {"keychain.json.tmp-" + self + "-0", false},  // another file's
        {"defaults.json", false},
    };
    std::set<std::string> kept;
    for (const auto& c : cases) {
        directory.write(c.name, "left behind");
        if (!c.removed) {
            kept.insert(c.name);
        }
    }
    EXPECT_EQ(removeStaleTemporaries(path), 2u);
    EXPECT_EQ(namesIn(directory.str()), kept);
    // A folder that does not exist counts as nothing to remove.
    EXPECT_EQ(removeStaleTemporaries(directory.file("missing/defaults.json")), 0u);
}

TEST(AtomicFileTest, ATakenTemporaryNameIsPassedOverWithoutTouchingIt) {
    testing::TempDir directory;
    const std::string path = directory.file("defaults.json");
    // The next names this process will try, taken by a killed process that had our pid.
    const std::string probe = temporaryPath(path);
    // The counter follows the last dash. If the probe ends in "-5", the files ending in "-6", "-7"
    // and "-8" are created in advance.
    const auto dash = probe.rfind('-');
    const unsigned long next = std::stoul(probe.substr(dash + 1)) + 1;
    std::vector<std::string> taken;
    for (unsigned long n = next; n < next + 3; ++n) {
        taken.push_back(probe.substr(0, dash + 1) + std::to_string(n));
        std::ofstream(taken.back()) << "stale";
    }

    // The write has to step over three taken names and succeed with a later one, leaving the
    // contents of those files as they were.
    ASSERT_TRUE(writeFileAtomically(path, "fresh"));
    EXPECT_EQ(readFile(path), "fresh");
    for (const auto& stale : taken) {
        EXPECT_EQ(readFile(stale), "stale") << stale;
    }
    // The three files carry our pid and nothing is being written now, so the cleanup may take
    // them.
    EXPECT_EQ(removeStaleTemporaries(path), taken.size());
    EXPECT_EQ(namesIn(directory.str()), std::set<std::string>{"defaults.json"});
}

}  // namespace
}  // namespace qox::platform
