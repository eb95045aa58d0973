#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace qox::provider {

// The keys and tokens a deployment hands the client, made fresh for each provider run. The
// provider keeps them to encrypt what it sends back, as the real service does.
struct ProviderSecrets {
    std::string aesGcmKeyHex;           // 32 bytes, lower-case hex
    std::string aesGcmIvHex;            // 16 bytes, upper-case hex
    std::string rsaPrivateKeyPem;       // RSA-2048, PKCS#1 ("BEGIN RSA PRIVATE KEY")
    std::string rsaPublicKeyPem;        // its public half (SubjectPublicKeyInfo)
    std::string analyticsProjectToken;  // six lower-case letters
    std::string sdkSecretKey;
    std::string linkSalt;  // six lower-case letters
    std::string deviceIdKey;

    // Everything made afresh, except the RSA key when `rsaKeyFile` is given: the key kept there
    // is used, or one is made and kept there for the next run (making one takes up to a second).
    static Result<ProviderSecrets> generate(const std::string& rsaKeyFile = {});

    // base64 of AES-256-GCM ciphertext followed by its 16-byte tag, under the key and the
    // 16-byte IV above, no associated data: the form the client decrypts.
    Result<std::string> aesGcmEncryptBase64(std::string_view plainText) const;
    // base64 of RSAES-PKCS1-v1_5 under the public key.
    Result<std::string> rsaEncryptBase64(std::string_view plainText) const;
};

// Helpers shared by the provider's files.
std::string toHex(std::string_view bytes, bool upperCase = false);
std::string toBase64(std::string_view bytes);
// Six lower-case letters, uniformly drawn.
std::string randomLetters(std::size_t count);

}  // namespace qox::provider
