/*
 * Gives route handlers their view of a request and their ways to fill a reply. Lookups walk the
 * header and query lists in order and return the first match; the reply setters overwrite status,
 * body and content type but leave the extra headers alone.
 */
#include "provider/provider_request.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <cctype>

namespace qox::provider {

using platform::equalsIgnoringAsciiCase;

std::string ProviderRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringAsciiCase(key, name)) {
            return value;
        }
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns an empty
// string for both.
bool ProviderRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) {
        return equalsIgnoringAsciiCase(entry.first, name);
    });
}

std::string ProviderRequest::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

std::optional<nlohmann::json> ProviderRequest::json() const {
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value. The body "null" is
    // valid JSON and yields a present value holding null.
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

void ProviderReply::json(const nlohmann::json& value, int httpStatus) {
    status = httpStatus;
    body = value.dump();
    contentType = "application/json";
}

void ProviderReply::text(std::string content, std::string type, int httpStatus) {
    status = httpStatus;
    body = std::move(content);
    contentType = std::move(type);
}

void ProviderReply::streamed(std::size_t size, Pieces make, std::string type) {
    status = 200;
    body.clear();
    streamSize = size;
    // A non-empty pieces makes the server ignore body and call this repeatedly with the offset
    // reached so far, for at most 64 KiB at a time.
    pieces = std::move(make);
    contentType = std::move(type);
}

}  // namespace qox::provider
