/*
 * Works out the user's base folders from the environment and creates folders. Each XDG lookup
 * takes its variable when that holds an absolute path, else a fallback, which for config, data and
 * cache sits under the home folder. Nothing is cached, so a changed environment shows at the next
 * call.
 */
#include "platform/xdg_paths.h"

#include <fcntl.h>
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
    // An empty HOME counts as unset; the password entry of the real user id is asked next.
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
    // Grows the path one part at a time: /a/b is tried as /, /a, then /a/b.
    for (const auto& part : target) {
        current /= part;
        if (std::filesystem::exists(current, error)) {
            continue;
        }
        // EEXIST is no failure, since another process may create the folder after the check above;
        // the last line still requires a folder at the end.
        if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return std::filesystem::is_directory(target, error);
}

std::string ensurePrivateDirectory(const std::string& path) {
    // Makes one level only, so the parent must exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + path;
    }
    // lstat and O_NOFOLLOW: a symlink planted by another user must not redirect us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return path + " is not a folder (or is a symlink)";
    }
    struct stat info {};
    std::string refused;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        refused = path + " is not a folder";
    } else if (info.st_uid != ::geteuid()) {
        // Owner and mode are checked and changed through the open descriptor, so swapping the path
        // meanwhile cannot change which folder is judged.
        refused = path + " belongs to another user; remove it or set XDG_RUNTIME_DIR";
    } else if ((info.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        refused = "cannot make " + path + " private (chmod 700 it)";
    }
    ::close(fd);
    return refused;
}

}  // namespace qox::platform
