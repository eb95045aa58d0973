#include "ui/kit/outside_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace qox::kit {

namespace {

constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";  // U+2068
constexpr std::string_view kPopIsolate = "\xE2\x81\xA9";          // U+2069
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";            // U+2026

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// U+2066, U+2067 and U+2068 open an isolate; U+2069 closes one.
bool opensIsolate(std::string_view sequence) {
    return sequence.size() == 3 && sequence[0] == '\xE2' && sequence[1] == '\x81' &&
           (sequence[2] == '\xA6' || sequence[2] == '\xA7' || sequence[2] == '\xA8');
}

// Whether the text holds anything that can reorder it or its neighbours in a left-to-right
// line: a right-to-left letter, an Arabic digit, or an embedding, override or isolate mark.
bool canReorder(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        // No ASCII character can: most names pass without a lookup per character.
        if (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) < 0x80) {
            ++at;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (c < 0) continue;  // an invalid byte is shown as a neutral replacement character
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
            case U_ARABIC_NUMBER:
            case U_LEFT_TO_RIGHT_EMBEDDING:
            case U_LEFT_TO_RIGHT_OVERRIDE:
            case U_RIGHT_TO_LEFT_EMBEDDING:
            case U_RIGHT_TO_LEFT_OVERRIDE:
            case U_POP_DIRECTIONAL_FORMAT:
            case U_LEFT_TO_RIGHT_ISOLATE:
            case U_RIGHT_TO_LEFT_ISOLATE:
            case U_FIRST_STRONG_ISOLATE:
            case U_POP_DIRECTIONAL_ISOLATE:
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::string isolated(std::string_view outside) {
    // Without such a character the isolate changes nothing on screen, yet its marks are glyphs
    // no common font has: every line holding them made the text engine load fallback fonts.
    if (!canReorder(outside)) return std::string(outside);
    std::string text(kFirstStrongIsolate);
    text.reserve(outside.size() + 2 * kPopIsolate.size());
    std::size_t open = 0;
    for (std::size_t at = 0; at < outside.size();) {
        const auto length =
            std::min(sequenceLength(static_cast<unsigned char>(outside[at])), outside.size() - at);
        const auto sequence = outside.substr(at, length);
        at += length;
        if (sequence == kPopIsolate) {
            if (open == 0) continue;
            --open;
        } else if (opensIsolate(sequence)) {
            ++open;
        }
        text += sequence;
    }
    for (; open > 0; --open) text += kPopIsolate;
    text += kPopIsolate;
    return text;
}

std::string withoutBidiControls(std::string_view code) {
    std::string kept;
    kept.reserve(code.size());
    const auto length = static_cast<std::int32_t>(code.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(code.data(), at, length, c);
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) continue;
        kept.append(
            code.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return kept;
}

std::string locationTitle(std::string_view name, std::string_view code) {
    return isolated(name) + ", " + isolated(code);
}

std::string bounded(std::string_view outside, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < outside.size(); ++count) {
        if (count == limit) return std::string(outside.substr(0, at)) + std::string(kEllipsis);
        at +=
            std::min(sequenceLength(static_cast<unsigned char>(outside[at])), outside.size() - at);
    }
    return std::string(outside);
}

}  // namespace qox::kit
