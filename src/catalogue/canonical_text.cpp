/*
 * Brings UTF-8 names to NFC through ICU and orders them by the bytes of that form; pure ASCII
 * input skips ICU, since composing would not change it.
 */
#include "catalogue/canonical_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace qox::catalogue {

namespace {

bool isAscii(std::string_view text) {
    // Where char is signed, the byte 0xC3 reads as -61 and would pass the test without the cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string CanonicalText::composed(std::string_view utf8) {
    if (isAscii(utf8)) {
        return std::string(utf8);  // ASCII is its own composition
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    icu::UnicodeString normalized;
    if (U_SUCCESS(status)) {
        normalized = nfc->normalize(text, status);
    }
    std::string out;
    // Without the normalisation data the text still compares, as it stands.
    (U_SUCCESS(status) ? normalized : text).toUTF8String(out);
    return out;
}

int CanonicalText::compare(std::string_view a, std::string_view b) {
    // One non-ASCII side sends both through composed(): "e" + U+0301 is three bytes and "é" two,
    // yet both become C3 A9 and compare equal.
    if (isAscii(a) && isAscii(b)) {
        return a.compare(b);
    }
    return composed(a).compare(composed(b));
}

}  // namespace qox::catalogue
