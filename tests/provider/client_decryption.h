/*
 * Turns base64 replies back into plaintext through OpenSSL, by AES-256-GCM with a shared key or by
 * RSA with a private key. Both decryptors first pass their input through the same base64 decoder,
 * and they report failure as an empty optional. The functions share no state, and OpenSSL objects
 * are held in unique_ptrs, so early returns still free them.
 */
#pragma once

// What the client does with the provider's sealed replies, written straight against OpenSSL so
// the tests do not trust the code they check.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace qox::provider::testing {

inline std::string unbase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the
    // buffer of text.size() is always large enough.
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0) {
        return {};
    }
    // Padding comes back as zero bytes, so one byte is dropped for each '=' among the last two
    // characters: "QQ==" decodes to 3 bytes, less 2, leaving the single byte "A".
    bytes.resize(static_cast<std::size_t>(length) -
                 std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
    return bytes;
}

inline std::string unhex(const std::string& hex) {
    std::string bytes;
    // Writing the bound as i + 1 avoids unsigned wraparound on an empty string; a leftover single
    // digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// AES-256-GCM, 16-byte IV, tag at the end; none when it does not open.
inline std::optional<std::string> aesGcmDecrypt(const std::string& keyHex, const std::string& ivHex,
                                                const std::string& base64) {
    const std::string data = unbase64(base64);
    const std::string key = unhex(keyHex);
    const std::string iv = unhex(ivHex);
    // At least one byte of ciphertext must precede the 16-byte tag, which also keeps the
    // subtraction below from wrapping.
    if (data.size() <= 16) {
        return std::nullopt;
    }
    std::string plain(data.size() - 16, '\0');
    int length = 0;
    int finalLength = 0;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // The order matters: the IV length must be set before the IV is loaded, since GCM defaults to
    // 12 bytes, and the tag before the final call, which checks it. With 21 bytes of data, 5 are
    // decrypted and the tag is read from offset 5.
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), out, &length, in, static_cast<int>(plain.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                                  const_cast<unsigned char*>(in + plain.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
    if (!ok) {
        return std::nullopt;
    }
    // Decrypted bytes reach the caller only after the tag has matched.
    return plain;
}

inline std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> readPrivateKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    // The BIO only reads from the caller's string, while the parsed key stands on its own and
    // outlives it. Unparsable PEM gives a null pointer.
    return {PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free};
}

// RSAES-PKCS1-v1_5 with the PEM private key; none when it does not open.
inline std::optional<std::string> rsaDecrypt(const std::string& pem, const std::string& base64) {
    const std::string cipher = unbase64(base64);
    auto key = readPrivateKey(pem);
    if (!key) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    std::string plain(512, '\0');
    // Goes in as the buffer's capacity and comes out as the plaintext length; 512 bytes covers a
    // 4096-bit modulus.
    std::size_t size = plain.size();
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &size,
                         reinterpret_cast<const unsigned char*>(cipher.data()),
                         cipher.size()) != 1) {
        return std::nullopt;
    }
    plain.resize(size);
    return plain;
}

}  // namespace qox::provider::testing
