#include "ui/locations/search_steps.h"

#include "catalogue/search_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace qox::locations {

std::string SearchEdit::firstGraphemes(std::string_view text, std::size_t limit) {
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status) || !breaks) {
        unicode.tempSubString(0, static_cast<int32_t>(limit)).toUTF8String(out);
        return out;
    }
    breaks->setText(unicode);
    int32_t end = breaks->first();
    for (std::size_t count = 0; count < limit; ++count) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

SearchEdit SearchEdit::of(std::string_view typed) {
    SearchEdit edit;
    edit.cut = firstGraphemes(typed, kMaxGraphemes);
    edit.reduced = catalogue::SearchText::reduce(edit.cut);
    return edit;
}

std::string favoritesTitle(long long count) {
    return "Favorites (" + std::to_string(count) + ")";
}

bool favoritesGridLines(long long count) {
    return count >= 4;
}

}  // namespace qox::locations
