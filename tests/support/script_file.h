#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace qox::testing {

// A shell script at `path` that only its owner may read, change and run: the stand-ins for the
// desktop's programs that tests put on PATH.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace qox::testing
