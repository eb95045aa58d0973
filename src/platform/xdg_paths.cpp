#include "platform/xdg_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qox::platform {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // Relative values are invalid by the XDG rules and are ignored.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return fallback;
}

}  // namespace

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

std::string xdgConfigHome() {
    return envOr("XDG_CONFIG_HOME", homeDirectory() + "/.config");
}
std::string xdgDataHome() {
    return envOr("XDG_DATA_HOME", homeDirectory() + "/.local/share");
}
std::string xdgCacheHome() {
    return envOr("XDG_CACHE_HOME", homeDirectory() + "/.cache");
}
std::string xdgRuntimeDir() {
    return envOr("XDG_RUNTIME_DIR", "/tmp");
}

bool makeDirectories(const std::string& path, unsigned mode) {
    std::error_code error;
    std::filesystem::path target(path);
    std::filesystem::path current;
    for (const auto& part : target) {
        current /= part;
        if (std::filesystem::exists(current, error)) {
            continue;
        }
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return std::filesystem::is_directory(target, error);
}

}  // namespace qox::platform
