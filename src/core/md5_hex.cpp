/*
 * Hashes the text with OpenSSL and joins the 16 digest bytes as two hex digits each.
 */
#include "core/md5_hex.h"

#include "core/hex_encoding.h"

#include <openssl/evp.h>

namespace qox::core {

std::string md5Hex(std::string_view text) {
    Bytes digest(16);
    std::size_t length = 0;
    if (EVP_Q_digest(nullptr, "MD5", nullptr, text.data(), text.size(), digest.data(), &length) !=
            1 ||
        length != digest.size()) {
        return {};
    }
    // Zero padding keeps the length fixed: byte 10 gives "0a", not "a".
    auto pieces = hexDigitStrings(digest, "%02hhx");
    std::string hex;
    if (pieces) {
        for (const auto& piece : pieces.value()) {
            hex += piece;
        }
    }
    return hex;
}

}  // namespace qox::core
