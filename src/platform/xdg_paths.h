#pragma once

#include <string>

namespace qox::platform {

// XDG base directories, with the standard fallbacks under $HOME.
std::string homeDirectory();
std::string xdgConfigHome();
std::string xdgDataHome();
std::string xdgCacheHome();
std::string xdgRuntimeDir();  // falls back to /tmp when unset

// Creates the folder and its parents with the given mode; true when it exists afterwards.
bool makeDirectories(const std::string& path, unsigned mode = 0700);

// A folder of our own in a shared place (such as the temp folder): created 0700 when absent;
// an existing one is taken only when it is a real folder (not a symlink) owned by us, and it
// is narrowed to 0700. Empty when it is fine, else why it was refused.
std::string ensurePrivateDirectory(const std::string& path);

}  // namespace qox::platform
