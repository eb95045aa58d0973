#pragma once

#include <string>
#include <string_view>

namespace qox::catalogue {

// The text side of location search. Users type place names with or without their diacritics
// ("Włochy" or "wlochy", "Côte" or "cote"), so both sides are folded to lower-case ASCII before
// comparing. The folding covers the Latin letters of European place names (Latin-1, Latin
// Extended-A, the comma-below letters) and drops combining marks, so decomposed input folds the
// same as composed input. Invalid UTF-8 is dropped byte by byte.
//
// Place names join words with spaces, hyphens or apostrophes ("Saint-Étienne", "Côte d'Ivoire")
// and users type any of them, or leave the hyphen or apostrophe out ("divoire"): a query matches
// a name when it does with every such joiner read as a word break, or with hyphens and
// apostrophes dropped. Runs of breaks count as one, and breaks at either end as none.
class SearchText {
  public:
    // How hyphens and apostrophes fold.
    enum class Joiners { asBreaks, dropped };

    // What the search field keeps of typed text: ASCII letters and digits, spaces, hyphens,
    // apostrophes, and the foldable letters with their marks; other punctuation, quotes and
    // control characters go. The text is kept as typed, spaces included, so typing goes on.
    static std::string reduce(std::string_view typed);
    // Lower-case ASCII letters and digits in words separated by single spaces, no space at
    // either end.
    static std::string fold(std::string_view text, Joiners joiners = Joiners::asBreaks);

    // A reduced search text folded both ways; empty when nothing searchable is left.
    struct Query {
        std::string withBreaks;
        std::string withoutJoiners;
        bool empty() const { return withBreaks.empty() && withoutJoiners.empty(); }
    };
    static Query query(std::string_view reduced);
    // Whether `text` (a name or code, as stored) contains the query.
    static bool matches(std::string_view text, const Query& query);
};

}  // namespace qox::catalogue
