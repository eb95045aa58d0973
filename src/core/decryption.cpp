/*
 * Decrypts base64 text with an RSA private key or with AES-256-GCM and returns it as UTF-8 text,
 * with OpenSSL doing the cryptography. Both paths decode their inputs, hold key bytes in a wrapper
 * that wipes them, run the cipher and check the plaintext last. The RSA path tells its failures
 * apart and returns them as an Error, while the AES path folds them into nullopt. OpenSSL's
 * per-thread error queue is shared state: the RSA path empties it before parsing the key, because
 * what it finds there later decides which error it reports.
 */
#include "core/decryption.h"

#include "core/hex_encoding.h"
#include "core/utf8.h"
#include "platform/base64.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace qox::core {
namespace {

// One deleter serves the three OpenSSL handle types, so unique_ptr releases them on the early
// returns too.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Key bytes are wiped when they go, so a decoded key does not linger in freed memory.
struct SecretBytes {
    Bytes bytes;
    explicit SecretBytes(Bytes value) : bytes(std::move(value)) {}
    // OPENSSL_cleanse is used because a plain memset just before a free may be optimised away.
    ~SecretBytes() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
    // Copying is barred so the bytes keep one owner and the wipe in the destructor covers them.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
};

Error decryptionError(DecryptionError::Kind kind, std::string detail = {}) {
    return DecryptionError{kind, std::move(detail)}.toError();
}

// The crypto library's latest message, or a note that it gave none.
std::string libraryError() {
    // Takes the newest entry and then clears the queue, so a caller that needs to know whether
    // there was an error must look before calling this.
    unsigned long code = ERR_peek_last_error();
    if (code == 0) {
        return "the crypto library reported no error";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The DER bytes of the key text: a PEM block ("-----BEGIN ...-----", base64 lines, "-----END"),
// or bare base64. Encrypted PEM (header lines) is not a key text this client can use.
std::optional<Bytes> keyBytes(std::string_view text) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) {
        return platform::base64Decode(text);
    }
    std::size_t bodyStart = text.find('\n', begin);
    std::size_t end = text.find("-----END ", begin);
    // The body has to begin on a new line ahead of the END marker; a block written on a single
    // line is refused.
    if (bodyStart == std::string_view::npos || end == std::string_view::npos || end < bodyStart) {
        return std::nullopt;
    }
    std::string body;
    for (char c : text.substr(bodyStart, end - bodyStart)) {
        // A colon is not a base64 character but does occur in PEM header lines such as "Proc-Type:
        // 4,ENCRYPTED", so one is enough to refuse the block.
        if (c == ':') {
            return std::nullopt;
        }
        if (!isWhitespace(c)) {
            body.push_back(c);
        }
    }
    return platform::base64Decode(body);
}

}  // namespace

// The code is the kind's position: UnableToDecrypt is second, so it gives code 1 and a description
// ending in "error 1.)". Reordering the kinds would change both.
Error DecryptionError::toError() const {
    const long code = static_cast<long>(kind);
    Error error{std::string(kDomain), code,
                "The operation couldn’t be completed. (QoxVPN.DecryptionError error " +
                    std::to_string(code) + ".)",
                nlohmann::json::object()};
    if (!detail.empty()) {
        error.userInfo["detail"] = detail;
    }
    return error;
}

std::optional<DecryptionError> DecryptionError::from(const Error& error) {
    // The range check ensures the cast below yields a declared kind. The upper bound names the
    // last kind, so it must move if one is added after MalformedData.
    if (error.domain != kDomain || error.code < 0 ||
        error.code > static_cast<long>(Kind::MalformedData)) {
        return std::nullopt;
    }
    std::string detail;
    if (const auto* found = error.userInfo.find("detail"); found && found->is_string()) {
        detail = found->get<std::string>();
    }
    return DecryptionError{static_cast<Kind>(error.code), std::move(detail)};
}

Result<std::string> rsaDecrypted(std::string_view base64Text, std::string_view privateKey) {
    using Kind = DecryptionError::Kind;
    auto data = platform::base64Decode(base64Text);
    if (!data) {
        return decryptionError(Kind::DataIsNotEncoded);
    }
    auto decodedKey = keyBytes(privateKey);
    if (!decodedKey) {
        return decryptionError(Kind::KeyIsNotEncoded);
    }
    SecretBytes der(std::move(*decodedKey));

    // Entries left by earlier calls on this thread would otherwise be taken for failures of this
    // one.
    ERR_clear_error();
    // d2i_AutoPrivateKey advances the pointer it is given, so it gets a separate cursor.
    const unsigned char* cursor = der.bytes.data();
    std::unique_ptr<EVP_PKEY, Free> key(
        d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.bytes.size())));
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        std::string detail = key ? "the key is not an RSA key" : libraryError();
        return decryptionError(Kind::InvalidKey, detail);
    }

    std::unique_ptr<EVP_PKEY_CTX, Free> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    bool ready = ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // Newer OpenSSL answers a bad block with random bytes instead of an error; the caller must
    // learn that the password did not decrypt, so ask for the error.
    if (ready) {
        // The parameter array holds this variable's address, so it must stay alive until
        // EVP_PKEY_CTX_set_params returns.
        unsigned int implicitRejection = 0;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION,
                                                         &implicitRejection),
                               OSSL_PARAM_construct_end()};
        ready = EVP_PKEY_CTX_set_params(ctx.get(), params) == 1;
    }
#endif
    // The call with a null output reports the largest possible size, 256 bytes for a 2048-bit key.
    // The second call writes the text and puts its true length in size, to which the string is
    // then cut.
    std::size_t size = 0;
    if (ready) {
        ready = EVP_PKEY_decrypt(ctx.get(), nullptr, &size, data->data(), data->size()) == 1;
    }
    std::string plain(size, '\0');
    if (ready) {
        ready = EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &size,
                                 data->data(), data->size()) == 1;
    }
    if (!ready) {
        // The queue is tested before libraryError clears it; an empty queue means there is no
        // reason to pass on.
        if (ERR_peek_last_error() == 0) {
            return decryptionError(Kind::EmptyData);
        }
        return decryptionError(Kind::UnableToDecrypt, libraryError());
    }
    plain.resize(size);
    if (!isValidUtf8(plain)) {
        return decryptionError(Kind::MalformedData);
    }
    return plain;
}

Result<std::string> rsaDecrypted(std::string_view base64Text, const QoxVPNSecrets& secrets) {
    return rsaDecrypted(base64Text, secrets.rsaPrivateKey);
}

std::optional<std::string> aesGCMDecrypted(std::string_view base64Text, std::string_view keyHex,
                                           std::string_view ivHex) {
    constexpr std::size_t kTagSize = 16;
    auto keyValue = hexadecimalBytes(keyHex);
    auto ivValue = hexadecimalBytes(ivHex);
    if (!keyValue || !ivValue) {
        return std::nullopt;
    }
    SecretBytes key(std::move(*keyValue));
    SecretBytes iv(std::move(*ivValue));
    if (key.bytes.size() != 32 || iv.bytes.empty()) {
        return std::nullopt;
    }
    auto data = platform::base64Decode(base64Text);
    // The tag is the last 16 bytes: 40 decoded bytes are 24 of ciphertext and 16 of tag, and fewer
    // than 16 cannot hold a tag.
    if (!data || data->size() < kTagSize) {
        return std::nullopt;
    }
    const std::size_t cipherSize = data->size() - kTagSize;
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipherSize, '\0');
    int length = 0;
    int finalLength = 0;
    auto* output = reinterpret_cast<unsigned char*>(plain.data());
    // The order matters: the cipher is chosen first, then the IV length, and only then are key and
    // IV loaded. The tag must be set before the final step, which is where it is checked.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.bytes.size()),
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), iv.bytes.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), output, &length, data->data(), static_cast<int>(cipherSize)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            data->data() + cipherSize) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), output + length, &finalLength) == 1;
    // EVP_DecryptUpdate has already written output by the time the tag is checked, so
    // unauthenticated plaintext is wiped here.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        ERR_clear_error();
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(length + finalLength));
    if (!isValidUtf8(plain)) {
        return std::nullopt;
    }
    return plain;
}

std::optional<std::string> aesGCMDecrypted(std::string_view base64Text,
                                           const QoxVPNSecrets& secrets) {
    return aesGCMDecrypted(base64Text, secrets.aesKeyHex, secrets.aesIvHex);
}

}  // namespace qox::core
