#include "platform/base64.h"

#include <openssl/evp.h>

namespace qox::platform {

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                 static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(3 * (text.size() / 4));
    // EVP_DecodeBlock skips leading/trailing blanks and counts padding as zero bytes; reject
    // the blanks and trim the padding ourselves.
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return std::nullopt;
        }
    }
    int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

}  // namespace qox::platform
