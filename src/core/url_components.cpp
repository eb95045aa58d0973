/*
 * Splits an address into its parts, lets query items be read or added, and puts the text together
 * again. parse checks the characters first and cuts afterwards, so the later steps work on plain
 * ASCII with whole percent escapes. The query is kept in its encoded form; queryItems decodes on
 * each call and appendQueryItem encodes what it adds. Adding an item therefore leaves the rest of
 * the address as it was written.
 */
#include "core/url_components.h"

#include "platform/percent_encoding.h"

#include <cctype>

namespace qox::core {

namespace {

// The codes tell the causes apart: 1 a forbidden character, 2 a broken escape, 3 the scheme, 4 the
// host.
Error urlError(long code, std::string text) {
    return Error{std::string(UrlComponents::kErrorDomain), code, std::move(text)};
}

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isAllowedInUrl(unsigned char c) {
    if (isUnreserved(c)) {
        return true;
    }
    static constexpr std::string_view kReservedAndPercent = ":/?#[]@!$&'()*+,;=%";
    return kReservedAndPercent.find(static_cast<char>(c)) != std::string_view::npos;
}

// Accepts a name, an IPv4 address or a bracketed IPv6 address, each with an optional port of one
// to five digits. User information is refused: in "user@host" the '@' is no host character, and in
// "user:pw@host" the text after the colon is no port.
bool isValidHost(std::string_view authority) {
    if (authority.empty()) {
        return false;
    }
    std::string_view host = authority;
    if (host.front() == '[') {
        const auto close = host.find(']');
        // A closing bracket at index 1 means "[]", an address with nothing in it.
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        for (char c : host.substr(1, close - 1)) {
            if (platform::hexDigitValue(c) < 0 && c != ':' && c != '.') {
                return false;
            }
        }
        // For "[::1]:8443" this leaves ":8443"; the colon is dropped next and the digits are
        // checked.
        host.remove_prefix(close + 1);
        if (host.empty()) {
            return true;
        }
        if (host.front() != ':') {
            return false;
        }
        host = host.substr(1);
        return !host.empty() && host.size() <= 5 &&
               host.find_first_not_of("0123456789") == std::string_view::npos;
    }
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
        const auto port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        host = host.substr(0, colon);
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (char c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<UrlComponents> UrlComponents::parse(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!isAllowedInUrl(c)) {
            return urlError(1, "Invalid character in address: " + std::string(url));
        }
        if (c == '%' && (i + 2 >= url.size() || platform::hexDigitValue(url[i + 1]) < 0 ||
                         platform::hexDigitValue(url[i + 2]) < 0)) {
            return urlError(2, "Broken percent escape in address: " + std::string(url));
        }
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
        return urlError(3, "Address without a scheme: " + std::string(url));
    }
    UrlComponents parts;
    parts.scheme_ = std::string(url.substr(0, colon));
    for (char c : parts.scheme_) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return urlError(3, "Address without a valid scheme: " + std::string(url));
        }
    }

    std::string_view rest = url;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.beforeQuery_ = std::string(rest);

    // The index found in the full address still fits the shortened text: the scheme check allowed
    // no '?' or '#' before the colon, so both cuts lie behind it.
    const auto hierarchy = rest.substr(colon + 1);
    if (hierarchy.substr(0, 2) == "//") {
        auto authority = hierarchy.substr(2);
        authority = authority.substr(0, authority.find('/'));
        if (!isValidHost(authority)) {
            return urlError(4, "Address without a valid host: " + std::string(url));
        }
        parts.authority_ = std::string(authority);
    } else if (parts.scheme_ == "http" || parts.scheme_ == "https") {
        return urlError(4, "Address without a host: " + std::string(url));
    }
    return parts;
}

std::vector<UrlComponents::QueryItem> UrlComponents::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_ || query_->empty()) {
        return items;
    }
    // Splitting comes before decoding, so an escaped "%26" stays inside its value. "a=1&b&c="
    // gives "1" for a, no value for b and an empty one for c; "a&&b" gives an item with an empty
    // name in the middle.
    std::string_view query = *query_;
    while (true) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({percentDecode(item), std::nullopt});
        } else {
            items.push_back(
                {percentDecode(item.substr(0, equals)), percentDecode(item.substr(equals + 1))});
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return items;
}

void UrlComponents::appendQueryItem(std::string_view name, std::optional<std::string_view> value) {
    std::string item = percentEncodeQueryPart(name);
    if (value) {
        item += '=';
        item += percentEncodeQueryPart(*value);
    }
    if (!query_ || query_->empty()) {
        query_ = std::move(item);
    } else {
        *query_ += '&';
        *query_ += item;
    }
}

// A query or fragment that is present but empty still gets its '?' or '#', so an address with
// nothing added comes back exactly as parsed.
std::string UrlComponents::string() const {
    std::string url = beforeQuery_;
    if (query_) {
        url += '?';
        url += *query_;
    }
    if (fragment_) {
        url += '#';
        url += *fragment_;
    }
    return url;
}

// Expects plain text: '%' is escaped too, so "%20" passed in becomes "%2520".
std::string UrlComponents::percentEncodeQueryPart(std::string_view text) {
    static constexpr std::string_view kAlsoAllowed = "!$'()*,;:@/?";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || kAlsoAllowed.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            // The high four bits come first: a space, 0x20, becomes "%20". The unsigned copy keeps
            // the index within 0 to 15 for bytes above 0x7f.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string UrlComponents::percentDecode(std::string_view text) {
    return platform::percentDecode(text);
}

}  // namespace qox::core
