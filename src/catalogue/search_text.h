#pragma once

#include <string>
#include <string_view>

namespace qox::catalogue {

// The text side of location search. Users type place names with or without their diacritics
// ("Włochy" or "wlochy", "Côte" or "cote"), so both sides are folded to lower-case ASCII before
// comparing. The folding covers the Latin letters of European place names (Latin-1, Latin
// Extended-A, the comma-below letters) and drops combining marks, so decomposed input folds the
// same as composed input. Invalid UTF-8 is dropped byte by byte.
class SearchText {
  public:
    // What the search field keeps of typed text: ASCII letters and digits, spaces, and the
    // foldable letters with their marks; punctuation, quotes and control characters go.
    static std::string reduce(std::string_view typed);
    // Lower-case ASCII letters, digits and spaces only.
    static std::string fold(std::string_view text);
    // Whether folded `haystack` contains folded `needle` (an empty needle is contained).
    static bool contains(std::string_view haystack, std::string_view needle) {
        return haystack.find(needle) != std::string_view::npos;
    }
};

}  // namespace qox::catalogue
