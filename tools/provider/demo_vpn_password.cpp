/*
 * Reads the stored password and reuses it if it is 16 hex digits; otherwise creates the folder,
 * writes a fresh random one and returns that.
 */
#include "provider/demo_vpn_password.h"

#include "provider/private_file.h"
#include "provider/token_issuer.h"

#include <algorithm>
#include <cctype>

namespace qox::provider {

namespace {

constexpr std::size_t kPasswordBytes = 8;

bool wellFormed(const std::string& password) {
    return password.size() == kPasswordBytes * 2 &&
           std::all_of(password.begin(), password.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

Result<std::string> loadOrCreateDemoVpnPassword(const std::string& stateDir) {
    const std::string path = stateDir + "/demo-vpn-password";
    if (auto stored = readFile(path); stored) {
        std::string password = stored.value();
        // The file is written with a trailing newline, which must go before the length check, or
        // its 17 characters would not match 16.
        while (!password.empty() && std::isspace(static_cast<unsigned char>(password.back()))) {
            password.pop_back();
        }
        if (wellFormed(password)) return password;
    }
    if (auto made = makePrivateDirectory(stateDir); !made) return made.error();
    std::string password = randomHex(kPasswordBytes);
    // A failed write returns the error, so the caller gets no new password that was not stored.
    if (auto written = writePrivateFile(path, password + "\n"); !written) return written.error();
    return password;
}

}  // namespace qox::provider
