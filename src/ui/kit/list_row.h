#pragma once

#include <string>

namespace qox::kit {

// One row of a long list (locations, settings choices): what the list's delegate paints.
// Plain data, so models publish vectors of it without Qt.
struct ListRow {
    enum class Kind { Item, Section, Separator };

    Kind kind = Kind::Item;
    std::string id;        // stable key: favourites and selection follow it, not the position
    std::string flagCode;  // ISO code; empty paints no flag
    std::string title;
    std::string subtitle;  // empty: the title alone, in the middle
    bool showsStar = false;
    bool starred = false;
    bool hasArrow = false;

    bool operator==(const ListRow&) const = default;

    static ListRow section(std::string title) {
        ListRow row;
        row.kind = Kind::Section;
        row.title = std::move(title);
        return row;
    }
    static ListRow separator() {
        ListRow row;
        row.kind = Kind::Separator;
        return row;
    }
};

}  // namespace qox::kit
