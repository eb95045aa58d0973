#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qox::testing {

// One RSA key for every stand-in provider a test program starts, kept beside the program:
// making one takes up to a second of CPU, which each of hundreds of provider starts would pay.
inline std::string sharedProviderKeyFile() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / "stand-in-provider-rsa-key.pem").string();
}

}  // namespace qox::testing
