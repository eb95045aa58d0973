// scripts/run up to its build step, in a copy of the repository's top with stand-ins for the
// set-up, CMake and the provider: it configures only when the build folder is not current.
#include "script_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qox::scripts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::TempDir;

constexpr const char* kConfigure = "--preset ci";
constexpr const char* kBuild = "--build --preset ci";

std::vector<std::string> recordedLines(const fs::path& path) {
    std::vector<std::string> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The top of a checkout: the run script, a set-up that does nothing and the presets file, with
// `cmake` recording its arguments. The stand-in provider exits at once, which ends the run.
class RunScript : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "scripts");
        fs::copy_file(QOX_SCRIPTS_DIR "/run", dir_.path() / "scripts/run");
        testing::writeScript(dir_.path() / "scripts/setup", "exit 0");
        dir_.write("CMakePresets.json", "{}");
        fs::create_directories(dir_.path() / "bin");
        testing::writeScript(dir_.path() / "bin/cmake",
                             "echo \"$*\" >>\"" + dir_.file("cmake.calls") + "\"");
        fs::create_directories(dir_.path() / "build/ci/tools/provider");
        testing::writeScript(dir_.path() / "build/ci/tools/provider/qox-provider", "exit 1");
        fs::create_directories(dir_.path() / "runtime");
    }

    void writeBuildFile() { dir_.write("build/ci/build.ninja", ""); }
    void age(const std::string& file, std::chrono::seconds by) {
        const auto path = dir_.path() / file;
        fs::last_write_time(path, fs::last_write_time(path) - by);
    }

    // The CMake calls of one run.
    std::vector<std::string> run() {
        const std::string command = "XDG_RUNTIME_DIR='" + dir_.file("runtime") + "' PATH='" +
                                    dir_.file("bin") + ":" + std::getenv("PATH") + "' bash '" +
                                    dir_.file("scripts/run") + "' >/dev/null 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << "the stand-in provider never listens";
        return recordedLines(dir_.file("cmake.calls"));
    }

    TempDir dir_;
};

TEST_F(RunScript, ConfiguresAFreshBuildFolder) {
    EXPECT_EQ(run(), (std::vector<std::string>{kConfigure, kBuild}));
}

TEST_F(RunScript, OnlyBuildsWhenTheBuildFolderIsNewerThanThePresets) {
    writeBuildFile();
    age("CMakePresets.json", 60s);
    EXPECT_EQ(run(), (std::vector<std::string>{kBuild}));
}

TEST_F(RunScript, ConfiguresAgainWhenAPresetsFileChangedSinceTheLastConfigure) {
    for (const std::string presets : {"CMakePresets.json", "CMakeUserPresets.json"}) {
        SCOPED_TRACE(presets);
        fs::remove(dir_.file("cmake.calls"));
        writeBuildFile();
        age("build/ci/build.ninja", 60s);
        age("CMakePresets.json", 120s);
        dir_.write(presets, "{}");
        EXPECT_EQ(run(), (std::vector<std::string>{kConfigure, kBuild}));
    }
}

}  // namespace
}  // namespace qox::scripts
