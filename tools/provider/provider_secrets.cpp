/*
 * Makes the keys and tokens of one provider run and encrypts replies with them. generate() fills a
 * ProviderSecrets with text forms, hex for the AES key and IV and PEM for the RSA pair; the two
 * encrypt methods decode that text again on each call and return base64. OpenSSL objects are held
 * in unique_ptr, so each early return frees them.
 */
#include "provider/provider_secrets.h"

#include "platform/atomic_file.h"
#include "provider/token_issuer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qox::provider {

namespace {

Error cryptoError(long code, const std::string& text) {
    return Error{"Provider", code, text, nlohmann::json::object()};
}

// One deleter for the OpenSSL types used here; the pointer type picks the overload. unique_ptr
// does not call it for null, so a failed allocation needs no special case.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The BIO keeps ownership of this memory, so the text is copied out before the BIO is freed.
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Returns no bytes at all for an odd length or a character that is not a hex digit, so callers
// detect bad input by checking the size. Both letter cases are accepted, since the key is stored
// in lower case and the IV in upper case. "1F" gives 1 * 16 + 15 = 31.
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    if (hex.size() % 2 != 0) {
        return bytes;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

using RsaKey = std::unique_ptr<EVP_PKEY, Free>;

// Returns null when the file is missing, unreadable, not a PEM private key, or holds anything but
// a 2048-bit RSA key. generate() treats all of these alike: it makes a new key and writes it over
// the file.
RsaKey readRsaKey(const std::string& path) {
    const auto read = platform::readWholeFile(path);
    if (!read || !read.value()) return nullptr;
    const std::string& text = *read.value();
    std::unique_ptr<BIO, Free> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    RsaKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1 || EVP_PKEY_get_bits(key.get()) != 2048) {
        return nullptr;
    }
    return key;
}

}  // namespace

std::string toHex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // char may be signed, and a negative value would index outside the digits. As unsigned,
        // 0xE5 gives 14 and then 5, so "e5".
        auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string toBase64(std::string_view bytes) {
    // Base64 takes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // terminating NUL that its return value does not count. For 5 bytes the buffer is 4 * 2 + 1 =
    // 9 and the text is cut to 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string randomLetters(std::size_t count) {
    std::string letters;
    while (letters.size() < count) {
        unsigned char byte = 0;
        // The return type cannot carry a failure, so the process ends here rather than go on with
        // predictable letters.
        if (RAND_bytes(&byte, 1) != 1) {
            std::fputs("qox-provider: the random generator failed\n", stderr);
            std::abort();
        }
        // 234 = 9 * 26: dropping the rest keeps every letter equally likely.
        if (byte < 234) {
            // Bytes 0 to 233 map to letters in nine full rounds: 26 gives 'a' again, and 233 gives
            // 25, which is 'z'.
            letters.push_back(static_cast<char>('a' + byte % 26));
        }
    }
    return letters;
}

Result<ProviderSecrets> ProviderSecrets::generate(const std::string& rsaKeyFile) {
    ProviderSecrets secrets;
    std::string key(32, '\0');
    std::string iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1) {
        return cryptoError(20, "The random generator failed");
    }
    secrets.aesGcmKeyHex = toHex(key);
    secrets.aesGcmIvHex = toHex(iv, /*upperCase=*/true);

    RsaKey rsa = rsaKeyFile.empty() ? nullptr : readRsaKey(rsaKeyFile);
    // True both when no file was named and when the named one held no usable key; only a key made
    // here is written back below.
    const bool made = !rsa;
    if (made) rsa.reset(EVP_RSA_gen(2048));
    std::unique_ptr<BIO, Free> privatePem(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, Free> publicPem(BIO_new(BIO_s_mem()));
    if (!rsa || !privatePem || !publicPem ||
        PEM_write_bio_PrivateKey_traditional(privatePem.get(), rsa.get(), nullptr, nullptr, 0,
                                             nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(publicPem.get(), rsa.get()) != 1) {
        return cryptoError(21, "Cannot generate the RSA key");
    }
    secrets.rsaPrivateKeyPem = bioText(privatePem.get());
    secrets.rsaPublicKeyPem = bioText(publicPem.get());
    // Whole or not at all, so a run started meanwhile reads either no key or this one. A key
    // that cannot be kept is made again next time.
    if (made && !rsaKeyFile.empty()) {
        (void)platform::writeFileAtomically(rsaKeyFile, secrets.rsaPrivateKeyPem, 0600);
    }

    secrets.analyticsProjectToken = randomLetters(6);
    // The SDK takes a 40-digit key (20 bytes); a shorter one leaves it unconfigured.
    secrets.sdkSecretKey = randomHex(20);
    secrets.linkSalt = randomLetters(6);
    secrets.deviceIdKey = randomHex(16);
    return secrets;
}

// The cipher is selected first, then the IV length, and only then the key and IV, because the
// length must be set before the IV is read. The tag exists only after the final step. The && chain
// stops at the first call that fails.
Result<std::string> ProviderSecrets::aesGcmEncryptBase64(std::string_view plainText) const {
    const auto key = fromHex(aesGcmKeyHex);
    const auto iv = fromHex(aesGcmIvHex);
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx(EVP_CIPHER_CTX_new());
    // Also catches hex that fromHex() rejected and a ProviderSecrets that generate() never filled,
    // since both decode to zero bytes.
    if (key.size() != 32 || iv.size() != 16 || !ctx) {
        return cryptoError(22, "The AES key or IV is not usable");
    }
    // GCM ciphertext is as long as the plain text, so 16 more bytes leave room for the tag. A
    // 5-byte text gives 21 bytes, or 28 base64 characters.
    std::string out(plainText.size() + 16, '\0');
    int length = 0;
    int finalLength = 0;
    auto* output = reinterpret_cast<unsigned char*>(out.data());
    // GCM takes a 16-byte IV by hashing it into the first counter block; set it explicitly.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), output, &length,
                                reinterpret_cast<const unsigned char*>(plainText.data()),
                                static_cast<int>(plainText.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), output + length, &finalLength) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16,
                                  output + length + finalLength) == 1;
    if (!ok) {
        return cryptoError(23, "AES-GCM encryption failed");
    }
    out.resize(static_cast<std::size_t>(length + finalLength) + 16);
    return toBase64(out);
}

// Reads the public key from its PEM text on each call. The padding is random, so encrypting the
// same text twice gives different results.
Result<std::string> ProviderSecrets::rsaEncryptBase64(std::string_view plainText) const {
    std::unique_ptr<BIO, Free> pem(
        BIO_new_mem_buf(rsaPublicKeyPem.data(), static_cast<int>(rsaPublicKeyPem.size())));
    std::unique_ptr<EVP_PKEY, Free> key(
        pem ? PEM_read_bio_PUBKEY(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    std::unique_ptr<EVP_PKEY_CTX, Free> ctx(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
    std::size_t size = 0;
    const auto* input = reinterpret_cast<const unsigned char*>(plainText.data());
    // The encrypt call with a null output only asks for the buffer size, which is 256 bytes for a
    // 2048-bit key. Nothing is encrypted yet.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, input, plainText.size()) != 1) {
        return cryptoError(24, "The RSA public key is not usable");
    }
    std::string out(size, '\0');
    // PKCS#1 v1.5 padding needs at least 11 bytes, so a 2048-bit key takes at most 256 - 11 = 245
    // bytes of text; longer input fails here.
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, input,
                         plainText.size()) != 1) {
        return cryptoError(25, "RSA encryption failed (the text may be too long)");
    }
    // The second call stores the length really written in size, which may be below the first
    // answer.
    out.resize(size);
    return toBase64(out);
}

}  // namespace qox::provider
