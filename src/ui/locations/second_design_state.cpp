/*
 * Holds the country list's data and turns it into table rows. `locations_` is the working list: it
 * is refilled from the model on a fetch or an edit, reshaped by the sort and filter choices, and
 * then published as rows. Clicks are mapped back to it by row number, so each change to it must be
 * followed by publishRows(), or a click would pick a location other than the one drawn. It must
 * hold no nulls, since its entries are dereferenced unchecked.
 */
#include "ui/locations/second_design_state.h"

#include "ui/locations/location_list_state.h"
#include "ui/locations/p2p_filter.h"
#include "ui/locations/search_steps.h"

namespace qox::locations {

namespace {

// The SDK's status while a connection is being set up.
constexpr int kSettingUp = 2;

}  // namespace

// The state has to be owned by a shared_ptr, because appear() takes a weak pointer to it. The
// first rows go out before anything is fetched.
std::shared_ptr<SecondDesignState> SecondDesignState::create(Services services) {
    std::shared_ptr<SecondDesignState> state(new SecondDesignState(std::move(services)));
    state->publishRows();
    return state;
}

SecondDesignState::SecondDesignState(Services services) : services_(std::move(services)) {}

std::string SecondDesignState::text(const char* key) const {
    return services_.localized ? services_.localized(key) : std::string(key);
}

std::vector<catalogue::ServerPtr> SecondDesignState::modelContent() const {
    auto content = services_.model->content.get().value_or(std::vector<catalogue::ServerPtr>{});
    // Both an unset list and null records end here, so callers can dereference every entry.
    std::erase(content, nullptr);
    return content;
}

std::vector<catalogue::ServerPtr> SecondDesignState::sortedBy(
    const std::vector<catalogue::ServerPtr>& servers, catalogue::ServerSortOrder order) {
    // The sort sets exactly one of the app-wide flags.
    catalogue::SortFlags flags;
    auto sorted = catalogue::ServerSort::sortServers(servers, order, flags);
    // All three flags are copied, so the one left by the previous order does not stay set.
    if (auto& manager = services_.appManager) {
        manager->isAlphabaticalSortingEnabled = flags.isAlphabaticalSortingEnabled;
        manager->isPopularitySortingEnabled = flags.isPopularitySortingEnabled;
        manager->isPingSortingEnabled = flags.isPingSortingEnabled;
    }
    return sorted;
}

void SecondDesignState::appear() {
    auto& model = *services_.model;
    model.searchingValue.set(std::string());
    fieldText.set(std::string());
    model.filterContent();
    searching.set(false);
    std::weak_ptr<SecondDesignState> weak = weak_from_this();
    // The fetch may end after the state is gone, hence the weak pointer. The bool is ignored: the
    // list is rebuilt from the model's content whatever it says.
    model.fetchCountriesWithDebugLog([weak](bool) {
        if (auto self = weak.lock()) self->rebuildList();
    });
}

void SecondDesignState::rebuildList() {
    // Outside a search the list goes back to popularity order, replacing one picked in the sort
    // sheet. Search matches keep the order of the model's content.
    if (!searching.get()) {
        locations_ = sortedBy(modelContent(), catalogue::ServerSortOrder::popularity);
    } else if (!fieldText.get().empty()) {
        services_.model->filterContent();
        locations_ = SecondDesignRows::nameMatches(modelContent(), fieldText.get());
    }
    publishRows();
}

void SecondDesignState::searchTextChanged(std::string_view typed) {
    auto& model = *services_.model;
    const auto edit = SearchEdit::of(typed);
    model.searching.set(!edit.cut.empty());
    searching.set(model.searching.get());
    model.searchingValue.set(edit.cut);
    fieldText.set(edit.reduced);
    // Text that is not empty when cut can still be reduced to nothing. The search switched on
    // above is then switched off again, so rebuildList() shows the full list rather than matches
    // for an empty text.
    if (edit.reduced.empty()) {
        // The model's `searching` keeps the value above until the next edit.
        model.searchingValue.set(std::string());
        fieldText.set(std::string());
        model.filterContent();
        searching.set(false);
    }
    rebuildList();
}

void SecondDesignState::didSelectSort(int choice) {
    // Sorts the rows in hand, so during a search only the matches are reordered.
    locations_ = sortedBy(locations_, SecondDesignRows::sortOrder(choice));
    publishRows();
}

bool SecondDesignState::p2pFilterOn() const {
    return locations::p2pFilterOn(*services_.model);
}

void SecondDesignState::didChangeP2PFilter(bool on) {
    // The tracker may be null; the choice is then applied without an event.
    chooseP2PFilter(*services_.model, on, services_.tracker.get());
    locations_ = services_.model->applyP2PFilter(locations_, !on);
    // Keeps `locations_` free of nulls for publishRows(), which dereferences its entries.
    std::erase(locations_, nullptr);
    publishRows();
}

catalogue::ServerPtr SecondDesignState::locationAt(int row) const {
    const auto rows = layout();
    // This test has to come first: the fastest-server row, the empty row and rows out of range
    // have no entry to index.
    if (!rows.isLocation(row)) return nullptr;
    return locations_[static_cast<std::size_t>(rows.position(row).row)];
}

// True means that the row stays selected, not that a connection starts. A missing or refusing
// check leaves the row selected without connecting.
bool SecondDesignState::shouldSelectRow(int row, const std::function<bool()>& canUserConnect) {
    const auto server = locationAt(row);
    if (!server) return false;
    if (!canUserConnect || !canUserConnect()) return true;
    const auto* inventory = services_.fetcher ? services_.fetcher->inventory() : nullptr;
    // Avoids a second connect while one is being set up; without a fetcher or inventory the status
    // is unknown and does not hold the connection back.
    if (inventory && inventory->status() == kSettingUp) return true;
    services_.model->connect(*server, false, {});
    return true;
}

void SecondDesignState::publishRows() {
    const auto table = layout();
    std::vector<kit::ListRow> list;
    list.reserve(static_cast<std::size_t>(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto at = table.position(r);
        kit::ListRow row;
        if (at.section == 0) {
            row.id = kFastestServerId;
            row.title = text(kFastestServerKey);
        } else if (locations_.empty()) {
            row.id = kEmptyId;
            row.title = text(kEmptyKey);
        } else {
            // The location's cell: flag, name and the cities arrow; its star has no action.
            row = locationRow(*locations_[static_cast<std::size_t>(at.row)]);
            row.showsStar = false;
            row.starred = false;
            row.hasArrow = true;
        }
        list.push_back(std::move(row));
    }
    rows.set(std::move(list));
}

}  // namespace qox::locations
