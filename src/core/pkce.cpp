/*
 * Makes the random verifier and its SHA-256 challenge for the code exchange, both sent through one
 * helper that rewrites plain base64 in the URL-safe alphabet.
 */
#include "core/pkce.h"

#include "platform/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace qox::core {

namespace {

std::string base64Url(const std::vector<std::uint8_t>& bytes) {
    std::string text = platform::base64Encode(bytes);
    // Padding only fills the last group of four: 32 bytes encode to 44 characters, and dropping
    // one '=' leaves 43.
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> randomUrlSafeToken(std::size_t bytes) {
    std::vector<std::uint8_t> random(bytes);
    if (bytes == 0 || RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        return std::nullopt;
    }
    return base64Url(random);
}

std::string s256CodeChallenge(std::string_view verifier) {
    // Sized for the largest digest, then cut to the length reported, 32 bytes for SHA-256.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(),
                   nullptr) != 1) {
        return {};
    }
    digest.resize(length);
    return base64Url(digest);
}

}  // namespace qox::core
