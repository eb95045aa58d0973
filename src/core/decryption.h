#pragma once

#include "core/qox_vpn_secrets.h"
#include "platform/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace qox::core {

// Why an RSA decryption failed. It travels as a qox::Error of domain kDomain whose code is the
// kind's number (declaration order) and whose description is the generic one callers pass on;
// the detail (the crypto library's message) rides in userInfo["detail"].
struct DecryptionError {
    enum class Kind {
        InvalidKey,        // the key bytes do not make an RSA private key (detail)
        UnableToDecrypt,   // the decryption failed with an error (detail)
        KeyIsNotEncoded,   // the key text is not base64 (nor PEM)
        DataIsNotEncoded,  // the text to decrypt is not base64
        EmptyData,         // the decryption failed without saying why
        MalformedData,     // the plaintext is not UTF-8
    };
    static constexpr std::string_view kDomain = "DecryptionError";

    Kind kind;
    std::string detail;

    Error toError() const;
    // The DecryptionError an Error carries, if it is one.
    static std::optional<DecryptionError> from(const Error& error);
};

// RSAES-PKCS1-v1_5 decryption of base64 text with the private key (PEM, or one line of base64
// DER as PKCS#1 RSAPrivateKey or PKCS#8), as UTF-8 text. Checks run in the order of the Kind
// comments above: data, key text, key, decryption, UTF-8; each failure gives one error.
Result<std::string> rsaDecrypted(std::string_view base64Text, std::string_view privateKey);
Result<std::string> rsaDecrypted(std::string_view base64Text, const QoxVPNSecrets& secrets);

// AES-256-GCM decryption of base64 text holding the ciphertext followed by its 16-byte tag, no
// associated data, under a 32-byte key and the IV (16 bytes as the service uses; GCM hashes an
// IV of another length into its counter block). Nothing for any failure: bad base64, a wrong
// tag, a malformed key or IV, or plaintext that is not UTF-8.
std::optional<std::string> aesGCMDecrypted(std::string_view base64Text, std::string_view keyHex,
                                           std::string_view ivHex);
std::optional<std::string> aesGCMDecrypted(std::string_view base64Text,
                                           const QoxVPNSecrets& secrets);

}  // namespace qox::core
