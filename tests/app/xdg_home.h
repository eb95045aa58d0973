#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace qox::app::testing {

// Points the application's XDG folders into `dir`: config, data and a private runtime folder,
// where the single-instance socket lives apart from any other run's. The system's folders too:
// the desktop entries and associations a test plays are the only ones, whatever browser the
// machine has installed.
inline void useXdgHomeIn(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "system-config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "system-data").c_str(), 1);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
}

// Removes a test's home. The app outlives its test and may still write there while the test
// ends, so a folder that refills is tried again and at worst left behind, never thrown over.
inline void removeTestHome(const std::filesystem::path& dir) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        if (!error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qox::app::testing
