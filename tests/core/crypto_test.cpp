/*
 * Checks the hashing, hex and decryption helpers and the loading of their keys. Small OpenSSL
 * encryptors written here make the input for the client's AES-GCM and RSA decryption, and a
 * generated provider does the same with keys passed through a deployment config. Keys and vectors
 * are random on each run, so decryption is checked by round trip, while MD5 is compared with fixed
 * digests. A failed AES decryption gives only nullopt, whereas a failed RSA decryption carries a
 * kind, which kindOf takes out of the result.
 */
#include "core/decryption.h"
#include "core/encryption.h"
#include "core/hex_encoding.h"
#include "core/md5_hex.h"
#include "core/qox_vpn_secrets.h"
#include "platform/base64.h"
#include "platform/log.h"
#include "provider/provider_secrets.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace qox::core {
namespace {

using Kind = DecryptionError::Kind;

// The overloads let one deleter serve four OpenSSL types, so their objects are freed even when an
// ASSERT leaves a test early.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(count)), 1);
    return bytes;
}

// Gives two upper-case digits for each byte with nothing between them, the form in which
// aesGCMDecrypted takes its key and vector. value() relies on the pattern being one that
// hexDigitStrings accepts.
std::string hex(const Bytes& bytes) {
    auto pieces = hexDigitStrings(bytes, "%02hhX");
    std::string text;
    for (const auto& piece : pieces.value()) {
        text += piece;
    }
    return text;
}

// The service's form: base64 of AES-256-GCM ciphertext and tag, 16-byte IV, no AAD.
std::string aesGcmEncrypt(const std::string& plain, const Bytes& key, const Bytes& iv) {
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx(EVP_CIPHER_CTX_new());
    // GCM ciphertext is exactly as long as the plain text, so the 16 extra bytes are the room for
    // the tag.
    Bytes out(plain.size() + 16);
    int length = 0;
    int finalLength = 0;
    // The order of these three calls matters. OpenSSL assumes a 12-byte GCM vector until told
    // otherwise, so the cipher is chosen first, then the length is set to 16, and only then are
    // the key and vector passed in.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr), 1);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &length,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &finalLength), 1);
    // The tag exists only after the final step. That step adds no bytes in GCM, so finalLength is
    // 0 and the tag starts right behind the ciphertext.
    EXPECT_EQ(
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + length + finalLength),
        1);
    return platform::base64Encode(out);
}

std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain) {
    std::unique_ptr<EVP_PKEY_CTX, Free> ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t size = 0;
    const auto* input = reinterpret_cast<const unsigned char*>(plain.data());
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    // This padding takes 11 bytes of each block, so a 1024-bit key can encrypt at most 128 - 11 =
    // 117 bytes of text.
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    // With no output buffer the call only reports the largest size needed. The second call
    // encrypts and sets size to the length actually written, which is why out is resized
    // afterwards.
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &size, input, plain.size()), 1);
    Bytes out(size);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &size, input, plain.size()), 1);
    out.resize(size);
    return platform::base64Encode(out);
}

// PKCS#1 RSAPrivateKey DER as one base64 line: the form the client was first given its key in.
std::string bareBase64Der(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // Because der is null, OpenSSL allocates the buffer itself, and the caller has to release it
    // with OPENSSL_free.
    int length = i2d_PrivateKey(key, &der);
    EXPECT_GT(length, 0);
    std::string text = platform::base64Encode(Bytes(der, der + length));
    OPENSSL_free(der);
    return text;
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    // The traditional form holds an RSA key as PKCS#1, so this is the same key structure as in
    // bareBase64Der, wrapped in header and footer lines.
    EXPECT_EQ(
        PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        1);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text must be copied out before the BIO is
    // freed on return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// nullopt means either that the call succeeded or that its error did not convert to a
// DecryptionError. Both differ from any expected kind, so a comparison fails in either case.
std::optional<Kind> kindOf(const Result<std::string>& result) {
    if (result) {
        return std::nullopt;
    }
    auto error = DecryptionError::from(result.error());
    return error ? std::optional<Kind>(error->kind) : std::nullopt;
}

TEST(HexEncoding, ReadsPairsOrNothing) {
    // Digits of both cases are read in pairs. An odd count and any other character are refused,
    // including the plus sign that strtol would accept. Empty text is valid and gives an empty
    // list, not nullopt.
    EXPECT_EQ(hexadecimalBytes("0aFF"), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(hexadecimalBytes("0aF"), std::nullopt);
    EXPECT_EQ(hexadecimalBytes("zz"), std::nullopt);
    EXPECT_EQ(hexadecimalBytes("+f"), std::nullopt);
    EXPECT_EQ(hexadecimalBytes(""), Bytes{});
}

TEST(HexEncoding, FormatsEachByteAndRefusesPatternsWithoutOneByteConversion) {
    EXPECT_EQ(hexDigitStrings({0x0A, 0xFF}, "%02hhx").value(),
              (std::vector<std::string>{"0a", "ff"}));
    // %hhd reads the byte as signed, so 0xFF prints as -1. %% prints one percent sign and does not
    // count as a conversion.
    EXPECT_EQ(hexDigitStrings({0xFF, 0x07}, "<%hhd|%%>").value(),
              (std::vector<std::string>{"<-1|%>", "<7|%>"}));
    // The # flag adds 0X and the width is 6, so the four characters 0XFF get two spaces in front.
    EXPECT_EQ(hexDigitStrings({0xFF}, "%#6X").value(), std::vector<std::string>{"  0XFF"});
    EXPECT_TRUE(hexDigitStrings({}, "%02x").value().empty());
    // Each byte is formatted on its own as one small integer, so the pattern needs exactly one
    // conversion that fits it. Text, %n, a long, two conversions or none are refused, and so is a
    // * width, which would take a second argument.
    for (const char* pattern : {"%s", "%n", "%02x%02x", "no conversion", "%ld", "%*d"}) {
        EXPECT_FALSE(hexDigitStrings({1}, pattern).ok()) << pattern;
    }
}

TEST(Md5Hex, KnownVectorsInLowerCase) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(md5Hex("zażółć"), md5Hex("zażółć"));
    // The digest is 16 bytes whatever the length of the input, and each byte takes two digits.
    EXPECT_EQ(md5Hex("zażółć").size(), 32u);
}

TEST(AesGcmDecryption, RoundTripAndEveryFailureGivesNothing) {
    const Bytes key = randomBytes(32);
    const Bytes iv = randomBytes(16);
    const std::string keyHex = hex(key);
    const std::string ivHex = hex(iv);
    const std::string cipher = aesGcmEncrypt(R"({"access_token":"zażółć"})", key, iv);
    EXPECT_EQ(aesGCMDecrypted(cipher, keyHex, ivHex), R"({"access_token":"zażółć"})");

    Bytes tampered = platform::base64Decode(cipher).value();
    // The last byte belongs to the tag. Flipping one bit there leaves the ciphertext itself
    // intact, so it is the authentication that has to fail.
    tampered.back() ^= 0x01;
    EXPECT_EQ(aesGCMDecrypted(platform::base64Encode(tampered), keyHex, ivHex), std::nullopt);
    EXPECT_EQ(aesGCMDecrypted("not base64!", keyHex, ivHex), std::nullopt);
    // 15 bytes are too few to hold even the 16-byte tag.
    EXPECT_EQ(aesGCMDecrypted(platform::base64Encode(Bytes(15)), keyHex, ivHex), std::nullopt);
    // Without its first two digits the key is still valid hex but only 31 bytes long.
    EXPECT_EQ(aesGCMDecrypted(cipher, keyHex.substr(2), ivHex), std::nullopt);
    // This input authenticates and decrypts correctly, but the bytes FF FE are not UTF-8, so there
    // is no text to return.
    EXPECT_EQ(aesGCMDecrypted(aesGcmEncrypt("\xff\xfe", key, iv), keyHex, ivHex), std::nullopt);
}

TEST(RsaDecryption, BareBase64DerAndPemKeysBothDecrypt) {
    Key key(EVP_RSA_gen(1024));
    ASSERT_TRUE(key);
    const std::string bare = bareBase64Der(key.get());
    // The bare form is a single line, so the two calls below really do get the same key in
    // different forms.
    EXPECT_EQ(bare.find('\n'), std::string::npos);
    const std::string cipher = rsaEncrypt(key.get(), "vpn-password-ż");
    EXPECT_EQ(rsaDecrypted(cipher, bare).value(), "vpn-password-ż");
    EXPECT_EQ(rsaDecrypted(cipher, pem(key.get())).value(), "vpn-password-ż");
}

TEST(RsaDecryption, OneErrorPerFailureInStepOrder) {
    Key key(EVP_RSA_gen(1024));
    ASSERT_TRUE(key);
    const std::string good = bareBase64Der(key.get());
    const std::string cipher = rsaEncrypt(key.get(), "secret");
    // 128 bytes is the block length of a 1024-bit key, so this input has the right size and gets
    // as far as the decryption itself.
    const std::string notAnRsaBlock = platform::base64Encode(randomBytes(128));
    struct Case {
        const char* name;
        std::string data;
        std::string key;
        Kind expected;
    };
    // In the first case both arguments are bad and the data error is reported, so the data is
    // decoded before the key. The bytes 1, 2, 3 are good base64 but no key, which separates the
    // two key errors.
    const Case cases[] = {
        {"data before key", "***", "***", Kind::DataIsNotEncoded},
        {"key text", cipher, "***", Kind::KeyIsNotEncoded},
        {"key bytes", cipher, platform::base64Encode(Bytes{1, 2, 3}), Kind::InvalidKey},
        {"not utf-8", rsaEncrypt(key.get(), "\xff\xfe"), good, Kind::MalformedData},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindOf(rsaDecrypted(c.data, c.key)), c.expected) << c.name;
    }
    auto wrong = kindOf(rsaDecrypted(notAnRsaBlock, good));
    EXPECT_TRUE(wrong == Kind::UnableToDecrypt || wrong == Kind::EmptyData);

    auto invalid = rsaDecrypted(cipher, platform::base64Encode(Bytes{1, 2, 3}));
    EXPECT_EQ(invalid.error().domain, DecryptionError::kDomain);
    EXPECT_FALSE(DecryptionError::from(invalid.error())->detail.empty());
}

// The stand-in provider encrypts as the service does; the client must read what it sends.
TEST(Decryption, ReadsWhatTheProviderEncryptsUnderTheDeploymentKeys) {
    auto provider = provider::ProviderSecrets::generate();
    ASSERT_TRUE(provider) << provider.error().localizedDescription;
    const auto& p = provider.value();
    // The client gets the provider's own keys under the deployment names, so a difference between
    // the two sides in key format, padding or vector length shows up here.
    platform::DeploymentConfig config(nlohmann::json{
        {std::string(platform::DeploymentConfig::kAesGcmKeyHex), p.aesGcmKeyHex},
        {std::string(platform::DeploymentConfig::kAesGcmIvHex), p.aesGcmIvHex},
        {std::string(platform::DeploymentConfig::kRsaPrivateKeyPem), p.rsaPrivateKeyPem}});
    auto secrets = QoxVPNSecrets::fromConfig(config);
    ASSERT_TRUE(secrets) << secrets.error().localizedDescription;

    EXPECT_EQ(aesGCMDecrypted(p.aesGcmEncryptBase64("token set").value(), secrets.value()),
              "token set");
    EXPECT_EQ(rsaDecrypted(p.rsaEncryptBase64("password").value(), secrets.value()).value(),
              "password");
}

TEST(QoxVPNSecrets, NamesTheMissingOrMalformedKeyButNeverItsValue) {
    using platform::DeploymentConfig;
    // The AES key is well formed, 64 digits for 32 bytes, so the vector is what gets reported:
    // 0011 is only 2 bytes where 16 are needed.
    nlohmann::json values{{std::string(DeploymentConfig::kAesGcmKeyHex), std::string(64, 'a')},
                          {std::string(DeploymentConfig::kAesGcmIvHex), "0011"},
                          {std::string(DeploymentConfig::kRsaPrivateKeyPem), "x"}};
    auto shortIv = QoxVPNSecrets::fromConfig(DeploymentConfig(values));
    ASSERT_FALSE(shortIv);
    EXPECT_NE(shortIv.error().localizedDescription.find("aes_gcm_iv_hex"), std::string::npos);
    // The description may be printed or logged, so the value itself must stay out of it.
    EXPECT_EQ(shortIv.error().localizedDescription.find("0011"), std::string::npos);

    values.erase(std::string(DeploymentConfig::kRsaPrivateKeyPem));
    // 32 digits make a valid 16-byte vector, which leaves the absent RSA key as the problem to
    // report.
    values[std::string(DeploymentConfig::kAesGcmIvHex)] = std::string(32, 'B');
    auto missing = QoxVPNSecrets::fromConfig(DeploymentConfig(values));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription.find("rsa_private_key_pem"), std::string::npos);
}

TEST(Encryption, ChecksLengthsInCharactersAndSaysWhichIsWrong) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so the previous one is put back before the
    // assertions, one of which can leave the test early.
    auto previous =
        platform::Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    // Each of these two calls has one argument of the wrong length, first a key of 6 characters
    // and then a vector of 12, so each should log just its own line.
    EXPECT_FALSE(Encryption::init("sixchr", std::string(16, 'i')));
    EXPECT_FALSE(Encryption::init(std::string(16, 'k'), std::string(12, 'i')));
    // This letter takes two bytes in UTF-8. Counted in characters the key has the required 16,
    // although 32 bytes are stored.
    auto made = Encryption::init("ąąąąąąąąąąąąąąąą", std::string(16, 'i'));  // 16 characters
    platform::Log::setSink(previous);

    EXPECT_EQ(lines, (std::vector<std::string>{"Error: Failed to set a key.",
                                               "Error: Failed to set an initial vector."}));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->key.size(), 32u);  // the UTF-8 bytes
    EXPECT_EQ(made->iv, Bytes(16, 'i'));
}

}  // namespace
}  // namespace qox::core
