#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::provider {

// Writes a file readable by its owner only (mode 0600), through a temporary file and a rename,
// so that a crash never leaves a half-written key or configuration behind.
Status writePrivateFile(const std::string& path, std::string_view content);

// Reads a whole file; an error names the path.
Result<std::string> readFile(const std::string& path);

// Creates the folder and its parents; the last one gets mode 0700.
Status makePrivateDirectory(const std::string& path);

}  // namespace qox::provider
