#pragma once

#include "platform/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace qox::platform {

// Error domain of the file helpers below; the code is the errno value.
inline constexpr const char* kFileErrorDomain = "File";

// Replaces `path` with `bytes` so that a crash leaves either the old or the new content:
// a temp file in the same folder is written with `mode`, fsynced, renamed over `path`, and the
// folder is fsynced so the rename itself survives a power cut.
Status writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// The whole file, or nullopt when it does not exist; any other failure is an error.
Result<std::optional<std::string>> readWholeFile(const std::string& path);

// Renames a file that could not be parsed to "<path>.corrupt-<UTC timestamp>" so nothing is lost;
// returns the new path.
Result<std::string> moveAside(const std::string& path);

// The folder part of a path ("." when there is none).
std::string parentDirectory(const std::string& path);

}  // namespace qox::platform
