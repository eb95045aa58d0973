/*
 * Narrows the favourites or the countries to the locations that match both the typed text and the
 * switched-on filters. The filters are first joined into one text format, which is then split
 * again and tested clause by clause against each server's keyed values. Only "==" clauses joined
 * by " AND " are understood.
 */
#include "catalogue/location_search_filter.h"

#include <charconv>

namespace qox::catalogue {

namespace {

// Joins the clauses in filterFormat and splits them in matchesFilterFormat, so both must use the
// same text, spaces included.
constexpr std::string_view kAnd = " AND ";

// Drops spaces and opening brackets in front, spaces and closing brackets behind: "(p2p == true)"
// becomes "p2p == true". Brackets are not paired, so they cannot group clauses.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '(')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == ')')) text.remove_suffix(1);
    return text;
}

// A clause without "==", with an unknown key, or with a value neither boolean nor integer counts
// as no match, which hides the location.
bool matchesClause(const Server& server, std::string_view clause) {
    clause = trimmed(clause);
    const auto equals = clause.find("==");
    if (equals == std::string_view::npos) return false;
    const auto key = trimmed(clause.substr(0, equals));
    const auto expected = trimmed(clause.substr(equals + 2));
    const auto value = server.valueForKey(key);
    if (!value) return false;
    if (const auto* flag = std::get_if<bool>(&*value)) {
        if (expected == "true") return *flag;
        if (expected == "false") return !*flag;
        return false;
    }
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        std::int64_t parsed = 0;
        auto [end, error] =
            std::from_chars(expected.data(), expected.data() + expected.size(), parsed);
        // The whole text must be a number: "12x" parses as 12 but stops before the x, so it does
        // not match.
        return error == std::errc() && end == expected.data() + expected.size() &&
               parsed == *number;
    }
    return false;
}

}  // namespace

FilterValues LocationSearchFilter::defaultFilters() {
    return {{0, FilterStructure{false, "p2p", "p2p == true"}}};
}

std::string LocationSearchFilter::filterFormat(const FilterValues& filters) {
    std::string joined;
    for (const auto& [tag, filter] : filters) {
        // Filters that are off add nothing. With only P2P on the result is "(p2p == true)"; with
        // none on it is empty, which filterContent takes as no filter.
        if (!filter.status) continue;
        if (!joined.empty()) joined += kAnd;
        joined += filter.filterString;
    }
    return joined.size() < 2 ? std::string() : "(" + joined + ")";
}

bool LocationSearchFilter::matchesFilterFormat(const Server& server, std::string_view format) {
    format = trimmed(format);
    while (true) {
        const auto at = format.find(kAnd);
        // Without a further " AND ", `at` is npos and substr yields the whole remainder, so the
        // last clause is tested before the loop ends. An empty format would fail here, so callers
        // check for that first.
        if (!matchesClause(server, format.substr(0, at))) return false;
        if (at == std::string_view::npos) return true;
        format.remove_prefix(at + kAnd.size());
    }
}

bool LocationSearchFilter::matchesSearch(const Server& server, const SearchText::Query& query) {
    return SearchText::matches(server.name, query) || SearchText::matches(server.code, query);
}

LocationSearchFilter::Outcome LocationSearchFilter::filterContent(
    std::string_view searchingValue, bool favoriteSelected,
    const std::optional<std::vector<ServerPtr>>& favorites,
    const std::optional<std::vector<ServerPtr>>& countries, const FilterValues& filters) {
    Outcome outcome{SearchText::reduce(searchingValue), std::nullopt};
    const auto& source = favoriteSelected ? favorites : countries;
    // An absent source leaves the content absent, whereas a search without matches gives a present
    // but empty list.
    if (!source) return outcome;
    const std::string format = filterFormat(filters);
    const SearchText::Query query = SearchText::query(outcome.searchingValue);
    // A text that folds to nothing (only spaces, joiners or marks) is no search, like an empty one.
    const bool searching = !query.empty();
    if (!searching && format.empty()) {
        outcome.content = *source;
        return outcome;
    }
    std::vector<ServerPtr> content;
    for (const auto& server : *source) {
        if (!server) continue;
        if (searching && !matchesSearch(*server, query)) continue;
        if (!format.empty() && !matchesFilterFormat(*server, format)) continue;
        content.push_back(server);
    }
    outcome.content = std::move(content);
    return outcome;
}

}  // namespace qox::catalogue
