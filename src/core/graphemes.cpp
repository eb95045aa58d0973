/*
 * Counts and cuts text at grapheme boundaries by converting UTF-8 to ICU's UTF-16 string and
 * walking a character break iterator over it. Both public functions share the two helpers and work
 * out the boundaries afresh on each call. When ICU cannot supply an iterator, they still return a
 * result.
 */
#include "core/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace qox::core {

namespace {

icu::UnicodeString unicodeOf(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The iterator refers to the string instead of copying it, so `text` must outlive the result.
std::unique_ptr<icu::BreakIterator> clusters(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    breaks->setText(text);
    return breaks;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    const auto unicode = unicodeOf(text);
    auto breaks = clusters(unicode);
    if (!breaks) return static_cast<std::size_t>(unicode.countChar32());
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string firstGraphemes(std::string_view text, std::size_t limit) {
    const auto unicode = unicodeOf(text);
    std::string out;
    auto breaks = clusters(unicode);
    if (!breaks) {
        unicode.tempSubString(0, static_cast<int32_t>(limit)).toUTF8String(out);
        return out;
    }
    int32_t end = breaks->first();
    for (std::size_t count = 0; count < limit; ++count) {
        const int32_t next = breaks->next();
        // `end` stays at the last boundary, so a limit beyond the text returns all of it.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace qox::core
