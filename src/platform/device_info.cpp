/*
 * Derives a stable identifier for the machine and reads its model name, both from small system
 * text files. Each call reads its file afresh through one trimming helper. The identifier depends
 * only on the key and the machine id, and its failures are returned as errors, while the model
 * falls back to a fixed name.
 */
#include "platform/device_info.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <fstream>
#include <sstream>

namespace qox::platform {
namespace {

// The flag tells a file that could not be opened from a blank one, since both return empty text.
std::string readTrimmed(const std::string& path, bool& ok) {
    std::ifstream file(path);
    ok = static_cast<bool>(file);
    if (!ok) {
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::string text = content.str();
    // The file's trailing newline must go, as each byte of the text affects the digest.
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

LinuxDeviceInfo::LinuxDeviceInfo(std::string applicationKey, std::string machineIdPath,
                                 std::string productNamePath)
    : applicationKey_(std::move(applicationKey)),
      machineIdPath_(std::move(machineIdPath)),
      productNamePath_(std::move(productNamePath)) {}

Result<std::string> LinuxDeviceInfo::deviceIdentifier() const {
    const std::string domain(kErrorDomain);
    if (applicationKey_.empty()) {
        return Error{domain, 1, "No device identifier key is configured"};
    }
    bool readable = false;
    std::string machineId = readTrimmed(machineIdPath_, readable);
    if (!readable) {
        return Error{domain, 2, "Cannot read the machine id at " + machineIdPath_};
    }
    if (machineId.empty()) {
        return Error{domain, 3, "The machine id at " + machineIdPath_ + " is empty"};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // SHA-256 yields 32 bytes, of which the first 16 are used below.
    if (HMAC(EVP_sha256(), applicationKey_.data(), static_cast<int>(applicationKey_.size()),
             reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size(),
             digest.data(), &length) == nullptr ||
        length < 16) {
        return Error{domain, 4, "Cannot derive the device identifier"};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8-4-4-4-12, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            id += '-';
        }
        id += kHex[digest[i] >> 4];
        id += kHex[digest[i] & 0x0F];
    }
    return id;
}

std::string LinuxDeviceInfo::model() const {
    bool readable = false;
    std::string product = readTrimmed(productNamePath_, readable);
    // The flag is not needed here, because unreadable and blank files both leave the text empty.
    return product.empty() ? std::string("Linux") : product;
}

}  // namespace qox::platform
