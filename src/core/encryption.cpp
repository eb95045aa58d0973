/*
 * Accepts a key and IV pair only when both have the required length, logging the first that does
 * not.
 */
#include "core/encryption.h"

#include "core/utf8.h"
#include "platform/log.h"

namespace qox::core {

std::optional<Encryption> Encryption::init(std::string_view key, std::string_view iv) {
    // Lengths are counted in code points, which equal the stored byte count for ASCII text.
    const std::size_t keyLength = utf8CodePointCount(key);
    if (keyLength != 16 && keyLength != 32) {
        platform::Log::line("Error: Failed to set a key.");
        return std::nullopt;
    }
    if (utf8CodePointCount(iv) != 16) {
        platform::Log::line("Error: Failed to set an initial vector.");
        return std::nullopt;
    }
    return Encryption{Bytes(key.begin(), key.end()), Bytes(iv.begin(), iv.end())};
}

}  // namespace qox::core
