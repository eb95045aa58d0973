#pragma once

#include "api/app_manager.h"
#include "catalogue/countries_model.h"
#include "core/event_tracker.h"
#include "platform/observable.h"
#include "ui/kit/list_row.h"
#include "ui/locations/second_design_rows.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qox::locations {

// The single-table country list without widgets: its own copy of the countries under a
// fastest-server row, searched by name, reordered by the sort sheet and narrowed by the filter
// sheet. Unlike the tabbed list it is not the model's row delegate and follows no catalogue
// notification: the list changes only when the screen appears and when the user acts.
class SecondDesignState : public std::enable_shared_from_this<SecondDesignState> {
  public:
    using Localized = std::function<std::string(const std::string& key)>;

    struct Services {
        std::shared_ptr<catalogue::CountriesModel> model;
        std::shared_ptr<catalogue::EngineDataFetcher> fetcher;  // the SDK's connection status
        std::shared_ptr<api::AppManager> appManager;            // the sort flags
        std::shared_ptr<core::EventTracker> tracker;            // the filter event
        Localized localized;  // the fastest-server and the empty rows; none: the keys
    };

    static constexpr const char* kFastestServerKey = "second.design.fastest";
    static constexpr const char* kEmptyKey = "empty.locations";
    static constexpr const char* kFastestServerId = "fastest";
    static constexpr const char* kEmptyId = "empty";

    static std::shared_ptr<SecondDesignState> create(Services services);

    // Table rows: the fastest-server row (not while searching), then the locations or the
    // empty row.
    platform::Observable<kit::ListRows> rows;
    platform::Observable<std::string> fieldText;
    platform::Observable<bool> searching{false};

    catalogue::CountriesModel& model() const { return *services_.model; }
    const std::vector<catalogue::ServerPtr>& locations() const { return locations_; }

    // Each time the screen is shown: an empty search and a fresh fetch, then by popularity
    // whatever order was chosen before.
    void appear();
    void searchTextChanged(std::string_view typed);
    // The sort sheet's choice: 0 by name, 1 by popularity, anything else by ping. Reorders
    // this list only; the model keeps its order.
    void didSelectSort(int choice);
    bool p2pFilterOn() const;
    void didChangeP2PFilter(bool on);

    // A row chosen. False for the fastest-server and the empty row, which stay unselected and
    // do nothing. A location stays selected; it connects (as chosen from the list, also while
    // searching) when `canUserConnect` allows and the SDK is not setting up a connection.
    bool shouldSelectRow(int row, const std::function<bool()>& canUserConnect);
    // The country of a location row; none for any other row.
    catalogue::ServerPtr locationAt(int row) const;

  private:
    explicit SecondDesignState(Services services);
    SecondDesignRows layout() const { return {searching.get(), locations_.size()}; }
    std::vector<catalogue::ServerPtr> modelContent() const;
    std::vector<catalogue::ServerPtr> sortedBy(const std::vector<catalogue::ServerPtr>& servers,
                                               catalogue::ServerSortOrder order);
    std::string text(const char* key) const;
    void rebuildList();
    void publishRows();

    Services services_;
    std::vector<catalogue::ServerPtr> locations_;
};

}  // namespace qox::locations
