/*
 * Helpers shared by HTTP requests and responses: header access, error and request id construction,
 * and the choice of a file name for a download. Header names are compared without regard to ASCII
 * case. For a download name, suggestedDownloadFileName() parses the Content-Disposition header,
 * falls back to the last URL segment, and passes both through sanitizeFileName(), so that neither
 * can bring in a directory part.
 */
#include "platform/http_client.h"

#include "platform/ascii_text.h"
#include "platform/percent_encoding.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <random>

namespace qox::platform {

namespace {

// When a header is repeated, the first one in the list wins.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringAsciiCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits "attachment; filename=\"a;b\"; x=y" into its parameters, honouring quotes.
std::vector<std::pair<std::string, std::string>> dispositionParameters(std::string_view header) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t i = header.find(';');
    // At the top of each round i stands on the ';' before a parameter. For attachment;
    // filename="a;b"; x=y the quoted branch reads a;b up to the closing quote and only then looks
    // for the next ';', so the one inside the quotes does not split the value.
    while (i != std::string_view::npos && i < header.size()) {
        ++i;  // past ';'
        const std::size_t eq = header.find('=', i);
        if (eq == std::string_view::npos) {
            break;
        }
        std::string name(trim(header.substr(i, eq - i)));
        std::size_t j = eq + 1;
        while (j < header.size() && header[j] == ' ') {
            ++j;
        }
        std::string value;
        if (j < header.size() && header[j] == '"') {
            ++j;
            while (j < header.size() && header[j] != '"') {
                // A backslash makes the next character literal, so \" does not end the value.
                if (header[j] == '\\' && j + 1 < header.size()) {
                    ++j;
                }
                value.push_back(header[j]);
                ++j;
            }
            i = header.find(';', j);
        } else {
            const std::size_t end = header.find(';', j);
            value = std::string(trim(header.substr(
                j, end == std::string_view::npos ? std::string_view::npos : end - j)));
            i = end;
        }
        params.emplace_back(asciiLowercased(name), std::move(value));
    }
    return params;
}

std::string lastUrlSegment(const std::string& url) {
    std::string_view rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.rfind('/');
    if (slash != std::string_view::npos) {
        rest.remove_prefix(slash + 1);
    }
    return percentDecode(rest);
}

}  // namespace

Error makeUrlError(long code, std::string description, std::optional<int> statusCode) {
    Error error{url_error::kDomain, code, std::move(description), nlohmann::json::object()};
    if (statusCode) {
        error.userInfo["statusCode"] = *statusCode;
    }
    return error;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
    // Removes every spelling of the name first, so exactly one such header remains, at the end of
    // the list.
    std::erase_if(headers, [&](const auto& h) { return equalsIgnoringAsciiCase(h.first, name); });
    headers.emplace_back(name, value);
}

bool HttpRequest::keepsRedirectsOnOrigin() const {
    return sameOriginRedirectsOnly || header("Authorization").has_value();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

std::string makeRequestId() {
    // One engine per thread, so ids can be made concurrently without a lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> nibble(0, 15);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            id.push_back('-');
        }
        int value = nibble(engine);
        if (i == 12) {
            value = 4;  // version 4
        } else if (i == 16) {
            // Keeps the two low random bits and sets the top one, giving 8, 9, A or B: 13 & 3 is
            // 1, so 13 becomes 9.
            value = 8 | (value & 3);  // RFC 4122 variant
        }
        id.push_back(kHex[value]);
    }
    return id;
}

// The order matters: ../../x.txt is first cut to x.txt, then control characters and outer blanks
// go, and the tests for empty, "." and ".." come last because the earlier steps can produce those.
// The fallback is returned unchanged, so the caller must pass a usable name.
std::string sanitizeFileName(const std::string& name, const std::string& fallback) {
    std::string base = name;
    if (const auto cut = base.find_last_of("/\\"); cut != std::string::npos) {
        base.erase(0, cut + 1);
    }
    std::erase_if(base, [](char c) {
        // char may be signed, and without the cast the bytes of non-ASCII UTF-8 text would be
        // negative and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    const std::string_view trimmed = trim(base);
    base = std::string(trimmed);
    constexpr std::size_t kMaxBytes = 200;
    if (base.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        // base[cut] is the first byte to be dropped. If a three-byte character occupies bytes 199
        // to 201, byte 200 is a continuation byte, so cut moves to 199 and the whole character
        // goes.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;  // do not split a UTF-8 sequence
        }
        base.resize(cut);
    }
    if (base.empty() || base == "." || base == "..") {
        return fallback;
    }
    return base;
}

std::string suggestedDownloadFileName(const std::optional<std::string>& contentDisposition,
                                      const std::string& url) {
    std::string fromHeader;
    if (contentDisposition) {
        std::string plain;
        std::string extended;
        for (const auto& [name, value] : dispositionParameters(*contentDisposition)) {
            if (name == "filename*" && extended.empty()) {
                // charset'language'percent-encoded-value
                const auto second = value.find('\'', value.find('\'') + 1);
                // The value must hold two quotes: UTF-8''a%20b.txt gives "a b.txt". With fewer the
                // search fails and the parameter is ignored; with none, npos + 1 wraps to 0 and
                // the second search fails as well.
                if (second != std::string::npos) {
                    extended = percentDecode(std::string_view(value).substr(second + 1));
                }
            } else if (name == "filename" && plain.empty()) {
                plain = value;
            }
        }
        // The extended form wins wherever it stands in the header.
        fromHeader = !extended.empty() ? extended : plain;
    }
    const std::string fromUrl = sanitizeFileName(lastUrlSegment(url), "download");
    return sanitizeFileName(fromHeader, fromUrl);
}

}  // namespace qox::platform
