#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qox::core {

// Proof key for the code exchange (RFC 7636): the client keeps a random verifier, sends only
// its S256 challenge with the authorize request and proves the code is its own by sending the
// verifier with the exchange.

// `bytes` random bytes from the system's generator as unpadded base64url (43 characters for
// 32 bytes, the verifier's recommended size). None when the generator fails.
std::optional<std::string> randomUrlSafeToken(std::size_t bytes = 32);

// BASE64URL(SHA-256(ASCII(verifier))) without padding.
std::string s256CodeChallenge(std::string_view verifier);

}  // namespace qox::core
