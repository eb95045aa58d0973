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

}  // namespace qox::platform
