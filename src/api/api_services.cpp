#include "api/api_services.h"

#include "platform/log.h"

#include <openssl/evp.h>

#include <memory>

namespace qox::api {

namespace {

std::string fromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    if (hex.size() % 2 != 0) {
        return {};
    }
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) {
        ++padding;
    }
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= text.size() && extra > 0) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

AesGcmTokenDecryptor::AesGcmTokenDecryptor(std::string_view keyHex, std::string_view ivHex)
    : key_(fromHex(keyHex)), iv_(fromHex(ivHex)) {}

std::optional<std::string> AesGcmTokenDecryptor::aesGcmDecrypted(std::string_view base64) const {
    if (!usable()) {
        return std::nullopt;
    }
    const auto data = fromBase64(base64);
    if (!data || data->size() < 16) {
        return std::nullopt;
    }
    const std::size_t cipherLength = data->size() - 16;
    std::string plain(cipherLength, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data->data());
    std::string tag = data->substr(cipherLength);
    // The IV is 16 bytes, not GCM's default 12: its length must be set before the key and IV.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key_.data()),
                           reinterpret_cast<const unsigned char*>(iv_.data())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &length, in, static_cast<int>(cipherLength)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
    if (!ok) {
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(length + finalLength));
    if (!validUtf8(plain)) {
        return std::nullopt;
    }
    return plain;
}

AnalyticsApiEventSink::AnalyticsApiEventSink(std::shared_ptr<platform::AnalyticsClient> analytics)
    : analytics_(std::move(analytics)) {}

void AnalyticsApiEventSink::trackApiResponseTime(const std::string& host, const std::string& path,
                                                 double milliseconds) {
    if (analytics_) {
        analytics_->track(kResponseTimeEvent,
                          {{"host", host}, {"path", path}, {"response_time", milliseconds}});
    }
}

StoreUserInfoSource::StoreUserInfoSource(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<platform::Keychain> keychain)
    : defaults_(std::move(defaults)), keychain_(std::move(keychain)) {}

std::int64_t StoreUserInfoSource::clientId() const {
    return defaults_ ? defaults_->integerForKey(kClientIdKey) : 0;
}

std::string StoreUserInfoSource::preferredLanguageCode() const {
    auto code = defaults_ ? defaults_->stringForKey(kLanguageKey) : std::nullopt;
    return code.value_or("en");
}

void StoreUserInfoSource::setApiAccessToken(const std::string& key, const std::string& token) {
    if (!keychain_) {
        return;
    }
    if (auto stored = keychain_->set(key, token); !stored) {
        platform::Log::line("Networking",
                            "Could not keep the API token: " + stored.error().localizedDescription);
    }
}

std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace qox::api
