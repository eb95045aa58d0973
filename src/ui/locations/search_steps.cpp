/*
 * Prepares typed search text and gives the favourites tab its title and grid-line rule.
 */
#include "ui/locations/search_steps.h"

#include "catalogue/search_text.h"
#include "core/graphemes.h"

namespace qox::locations {

std::string SearchEdit::firstGraphemes(std::string_view text, std::size_t limit) {
    return core::firstGraphemes(text, limit);
}

SearchEdit SearchEdit::of(std::string_view typed) {
    SearchEdit edit;
    // The reduction starts from the cut text, so characters beyond the limit never reach the
    // field.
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
