#include "core/plain_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace qox::core {

namespace {

// Calls `each(codePoint, start, length)` for every code point; a negative code point is an
// invalid byte sequence.
template <typename Each>
void forEachCodePoint(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        each(c, start, at - start);
    }
}

}  // namespace

bool isBlankText(std::string_view text) {
    bool blank = true;
    forEachCodePoint(text, [&](UChar32 c, std::int32_t, std::int32_t) {
        if (c < 0) return;  // dropped before the text goes anywhere
        const auto type = u_charType(c);
        // Format characters (zero-width space, word joiner, BOM, U+180E, bidi marks) show nothing.
        if (!u_isUWhiteSpace(c) && type != U_FORMAT_CHAR && type != U_CONTROL_CHAR) blank = false;
    });
    return blank;
}

std::string withoutControlCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    forEachCodePoint(text, [&](UChar32 c, std::int32_t start, std::int32_t length) {
        if (c < 0) return;
        const bool control = u_charType(c) == U_CONTROL_CHAR;
        if (control && c != '\t' && c != '\n' && c != '\r') return;
        // Overrides and isolates reorder what the reader of the ticket sees (a reversed address,
        // a hidden line); plain marks (LRM, RLM) change no order and stay.
        const bool bidiControl = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (bidiControl) return;
        kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
    });
    return kept;
}

}  // namespace qox::core
