/*
 * Does the row arithmetic for the single-table list from two facts: whether a search runs and how
 * many locations there are. Section 0 comes first, so section 1 starts at rowsIn(0), and the other
 * row functions build on that.
 */
#include "ui/locations/second_design_rows.h"

#include "catalogue/search_text.h"

namespace qox::locations {

int SecondDesignRows::rowsIn(int section) const {
    if (section == 0) return searching_ ? 0 : 1;
    if (section == 1) return locations_ == 0 ? 1 : static_cast<int>(locations_);
    return 0;
}

// With 3 locations and no search, row 0 is {0, 0} and row 3 is {1, 2}; while searching, row 0 is
// {1, 0}.
SecondDesignRows::Position SecondDesignRows::position(int tableRow) const {
    const int first = rowsIn(0);
    if (tableRow >= 0 && tableRow < first) return {0, tableRow};
    if (tableRow >= first && tableRow - first < rowsIn(1)) return {1, tableRow - first};
    return {0, 0};
}

bool SecondDesignRows::isLocation(int tableRow) const {
    // With no locations the empty row still sits in section 1, so the section alone would take it
    // for a location.
    if (tableRow < 0 || tableRow >= rowCount() || locations_ == 0) return false;
    return position(tableRow).section == 1;
}

std::vector<catalogue::ServerPtr> SecondDesignRows::nameMatches(
    const std::vector<catalogue::ServerPtr>& content, std::string_view reduced) {
    std::vector<catalogue::ServerPtr> out;
    const auto query = catalogue::SearchText::query(reduced);
    if (query.empty()) return out;
    for (const auto& server : content) {
        if (server && catalogue::SearchText::matches(server->name, query)) out.push_back(server);
    }
    return out;
}

catalogue::ServerSortOrder SecondDesignRows::sortOrder(int choice) {
    if (choice == 0) return catalogue::ServerSortOrder::alphabetical;
    if (choice == 1) return catalogue::ServerSortOrder::popularity;
    return catalogue::ServerSortOrder::ping;
}

}  // namespace qox::locations
