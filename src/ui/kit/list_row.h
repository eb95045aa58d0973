#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// A finished list of rows, shared rather than copied: a state publishes it, its list shows
// it, and neither copies 2,000 rows to do so. It is either a whole list or some rows of one,
// picked by index (a search's matches, in their order). Read-only; a change makes a new list.
class ListRows {
  public:
    using Rows = std::shared_ptr<const std::vector<ListRow>>;
    using Picks = std::vector<std::uint32_t>;

    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ListRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const ListRow*;
        using reference = const ListRow&;

        Iterator(const ListRows* rows, std::size_t index) : rows_(rows), index_(index) {}
        reference operator*() const { return (*rows_)[index_]; }
        pointer operator->() const { return &(*rows_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        const ListRows* rows_;
        std::size_t index_;
    };

    ListRows() = default;
    // Implicit: a plain vector of rows is a list.
    ListRows(std::vector<ListRow> rows)  // NOLINT(google-explicit-constructor)
        : all_(std::make_shared<const std::vector<ListRow>>(std::move(rows))) {}
    // The rows of `all` at `picks`, in that order; every pick must be an index of `all`.
    ListRows(Rows all, Picks picks)
        : all_(std::move(all)), picks_(std::make_shared<const Picks>(std::move(picks))) {}

    std::size_t size() const { return picks_ ? picks_->size() : all_ ? all_->size() : 0; }
    bool empty() const { return size() == 0; }
    const ListRow& operator[](std::size_t index) const {
        return (*all_)[picks_ ? (*picks_)[index] : index];
    }
    const ListRow& front() const { return (*this)[0]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }
    // A list of its own to change.
    std::vector<ListRow> copy() const { return {begin(), end()}; }

    bool operator==(const ListRows& other) const {
        if (all_ == other.all_ &&
            (picks_ == other.picks_ || (picks_ && other.picks_ && *picks_ == *other.picks_)))
            return true;
        if (size() != other.size()) return false;
        for (std::size_t i = 0; i < size(); ++i) {
            if (!((*this)[i] == other[i])) return false;
        }
        return true;
    }

  private:
    Rows all_;
    std::shared_ptr<const Picks> picks_;  // none: all of `all_`
};

}  // namespace qox::kit
