#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qox::locations {

// The controls around a location list as a screen shows them.
struct ListControls {
    double searchBoxAlpha = 1.0;
    bool searchFieldEnabled = true;
    double searchFieldAlpha = 1.0;
    // The P2P and sort buttons, always together.
    bool listButtonsEnabled = true;
    double listButtonsAlpha = 1.0;
    // The gap beside the search field: open while the field is empty, closed while searching.
    int searchGapWidth = 18;
    bool emptyLabelShown = false;
    bool gridLines = true;

    bool operator==(const ListControls&) const = default;
};

// One edit of a search field: the typed text cut to its first 50 user-perceived characters,
// then reduced the way the catalogue's search reads it, so "Włochy" stays "Włochy".
struct SearchEdit {
    static constexpr std::size_t kMaxGraphemes = 50;

    std::string cut;      // what the model searches for and `searching` follows
    std::string reduced;  // what the field shows afterwards

    static SearchEdit of(std::string_view typed);
    // The first `limit` graphemes of UTF-8 `text`; invalid bytes are replaced.
    static std::string firstGraphemes(std::string_view text, std::size_t limit);
};

// "Favorites (n)", in every language.
std::string favoritesTitle(long long count);
// The favourites tab draws grid lines only once it holds four or more rows.
bool favoritesGridLines(long long count);

}  // namespace qox::locations
