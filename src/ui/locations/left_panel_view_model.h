#pragma once

#include "catalogue/connection_request.h"
#include "catalogue/engine_data_fetcher.h"
#include "catalogue/list_model_services.h"
#include "core/app_preferences.h"
#include "core/preserved_preferences.h"
#include "platform/notification_center.h"
#include "platform/observable.h"
#include "ui/locations/list_item.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qox::locations {

// A section title of the left panel and the picture beside it (a resource name).
struct LeftPanelHeader {
    std::string name;
    std::string imageName;
    bool operator==(const LeftPanelHeader&) const = default;
};
// The message of a section with no entries.
struct LeftPanelEmptyRow {
    std::string message;
    bool operator==(const LeftPanelEmptyRow&) const = default;
};
using LeftPanelRow = std::variant<LeftPanelHeader, LeftPanelEmptyRow, ListItem>;

// The left panel's rows: the account's favourites under their header, or the
// empty-favourites message; a clicked favourite becomes a connection request. Built on the main
// thread; rebuilds requested from any thread are assigned there, in order.
class LeftPanelViewModel : public std::enable_shared_from_this<LeftPanelViewModel> {
  public:
    using Localized = std::function<std::string(const std::string& key)>;

    struct Services {
        std::shared_ptr<catalogue::EngineDataFetcher> engineDataFetcher;  // the favourites
        std::shared_ptr<catalogue::EngineFacade> engine;
        std::shared_ptr<core::PreservedPreferences> preservedPreference;
        std::shared_ptr<core::AppPreferences> appPreference;  // the recommended location
        std::shared_ptr<catalogue::ConnectionAlerts> alerts;
        Localized localized;
        platform::NotificationCenter* center = nullptr;  // none: the default center
    };

    static std::shared_ptr<LeftPanelViewModel> create(Services services);

    platform::Observable<std::vector<LeftPanelRow>> content;
    platform::Observable<bool> enablePing{false};

    // The five sections the panel knows; only the favourites enter `content`.
    const LeftPanelHeader dedicatedIpSection;
    const LeftPanelHeader fastestServerSection;
    const LeftPanelHeader recentSection;
    const LeftPanelHeader favoriteSection;
    const LeftPanelEmptyRow emptyRecents;
    const LeftPanelEmptyRow emptyFavorites;

    void setDelegate(std::weak_ptr<catalogue::ProtocolNoticeDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Reads the favourites on the main queue and publishes their rows in `content`; any
    // number of requests before that are answered by one read.
    void updateContent();
    // A favourite's row; refusals come back as alerts.
    void connect(const ListItem& item);

    // How a row of each kind is reported to the engine.
    static core::SelectedInterface selectedInterface(RowType type);
    static core::ConnectVia connectVia(catalogue::ServerType type);
    // The rows for `favorites`, in stored order, under the favourites header; none or an empty
    // list gives the empty-favourites message. The rows' records are the list's own.
    std::vector<LeftPanelRow> rowsFor(
        const std::shared_ptr<const std::vector<catalogue::Server>>& favorites) const;

  private:
    explicit LeftPanelViewModel(Services services);
    void addObservers();
    void connectRecommended(const catalogue::LastConnection& base);
    platform::NotificationCenter& center() const;

    Services services_;
    std::weak_ptr<catalogue::ProtocolNoticeDelegate> delegate_;
    std::vector<platform::NotificationCenter::ScopedObserver> observers_;
    // An update is queued; requests may come from any thread.
    std::atomic<bool> updatePending_{false};
};

}  // namespace qox::locations
