#pragma once

#include "catalogue/server.h"
#include "catalogue/server_sort.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace qox::locations {

// The single-table country list: a fastest-server row (gone while searching) over the
// locations, or over one empty row when there are none. Flat table rows map to these two
// sections.
class SecondDesignRows {
  public:
    struct Position {
        int section = 0;
        int row = 0;
        bool operator==(const Position&) const = default;
    };

    SecondDesignRows(bool searching, std::size_t locations)
        : searching_(searching), locations_(locations) {}

    int rowsIn(int section) const;
    int rowCount() const { return rowsIn(0) + rowsIn(1); }
    // Rows outside both sections read as the fastest-server position.
    Position position(int tableRow) const;
    // Whether the row is a location a click may connect.
    bool isLocation(int tableRow) const;

    // A search over the names only: the records whose name contains the reduced text, folded
    // as the catalogue's search folds it, in order. An empty text matches nothing.
    static std::vector<catalogue::ServerPtr> nameMatches(
        const std::vector<catalogue::ServerPtr>& content, std::string_view reduced);
    // The sort sheet's choice: 0 by name, 1 by popularity, anything else by ping.
    static catalogue::ServerSortOrder sortOrder(int choice);

  private:
    bool searching_;
    std::size_t locations_;
};

}  // namespace qox::locations
