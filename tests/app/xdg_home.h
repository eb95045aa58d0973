#pragma once

#include <cstdlib>
#include <filesystem>

namespace qox::app::testing {

// Points the application's XDG folders into `dir`: config, data and a private runtime folder,
// where the single-instance socket lives apart from any other run's.
inline void useXdgHomeIn(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
}

}  // namespace qox::app::testing
