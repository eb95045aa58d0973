#pragma once

#include "catalogue/search_text.h"
#include "catalogue/server.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::catalogue {

// One list filter: while `status` is on, a location must satisfy `filterString`, a clause
// "<key> == <true|false|integer>" over the by-name keys of Server.
struct FilterStructure {
    bool status = false;
    std::string name;
    std::string filterString;

    bool operator==(const FilterStructure&) const = default;
};

// By the tag of the filter control.
using FilterValues = std::map<std::int64_t, FilterStructure>;

// The search field and filter controls of the location lists, shared by the country and city
// list models. Search ignores case, diacritics, white space at either end and the kind of word
// break (space, hyphen, apostrophe) on both sides: the typed text is folded as well as the
// location's name and code (see SearchText).
class LocationSearchFilter {
  public:
    // Both list models start with key 0, the P2P filter, off.
    static FilterValues defaultFilters();

    // The active filter strings joined with " AND " inside one pair of parentheses; empty
    // when no filter is on.
    static std::string filterFormat(const FilterValues& filters);
    // Whether the server satisfies every clause of a filterFormat() text. A clause naming an
    // unknown key or value matches nothing, so a broken filter hides rather than shows all.
    static bool matchesFilterFormat(const Server& server, std::string_view format);
    // Whether the name or code contains the query.
    static bool matchesSearch(const Server& server, const SearchText::Query& query);

    struct Outcome {
        std::string searchingValue;                     // the reduced text, for the field
        std::optional<std::vector<ServerPtr>> content;  // unset when the source is unset
    };
    // Searches the favourites when `favoriteSelected`, else the countries; keeps source order.
    static Outcome filterContent(std::string_view searchingValue, bool favoriteSelected,
                                 const std::optional<std::vector<ServerPtr>>& favorites,
                                 const std::optional<std::vector<ServerPtr>>& countries,
                                 const FilterValues& filters);
};

}  // namespace qox::catalogue
