/*
 * Keeps the left panel's rows in step with the stored favourites and sends a chosen row to the
 * engine. Notifications and the view both end in updateContent, which queues one read on the main
 * queue; that read passes the favourites through rowsFor and publishes the result in the content
 * observable. In the other direction connect takes a row, checks that a connection can be started,
 * and sends either an ordinary request or, for the fastest-server type, a recommended one. Queued
 * work and observers hold the model weakly, so they do nothing once it is gone.
 */
#include "ui/locations/left_panel_view_model.h"

#include "catalogue/connection_request.h"
#include "catalogue/favorites_store.h"
#include "catalogue/location_list_model.h"
#include "platform/main_queue.h"
#include "sdk/connection_records.h"

namespace qox::locations {

// Creation has two steps because addObservers needs weak_from_this, which is empty until a shared
// pointer owns the object. Calling it from the constructor would leave observers that never find
// their model.
std::shared_ptr<LeftPanelViewModel> LeftPanelViewModel::create(Services services) {
    std::shared_ptr<LeftPanelViewModel> model(new LeftPanelViewModel(std::move(services)));
    model->addObservers();
    return model;
}

namespace {

// Without a lookup the key itself serves as the text.
std::string localized(const LeftPanelViewModel::Localized& lookup, const std::string& key) {
    return lookup ? lookup(key) : key;
}

}  // namespace

// The section texts read the lookup from the parameter before it is moved into services_. That
// holds because members are initialised in the order the class declares them, with services_ after
// the sections; declaring it earlier would leave an emptied lookup.
LeftPanelViewModel::LeftPanelViewModel(Services services)
    : dedicatedIpSection{localized(services.localized, "left.panel.dedicatedIp.section.title"),
                         "LocationLeftPanelDedicatedIP"},
      fastestServerSection{
          localized(services.localized, "left.panel.recommended.server.section.title"),
          "LocationsLeftPanelFastestServer"},
      recentSection{localized(services.localized, "left.panel.recent.section.title"),
                    "LocationsLeftPanelRecentlyConnected"},
      favoriteSection{localized(services.localized, "left.panel.favorite.section.title"),
                      "LocationsLeftPanelFavoritesHeading"},
      emptyRecents{localized(services.localized, "empty.recents")},
      emptyFavorites{localized(services.localized, "empty.favorites")},
      services_(std::move(services)) {
    enablePing.set(services_.preservedPreference && services_.preservedPreference->enablePing());
}

platform::NotificationCenter& LeftPanelViewModel::center() const {
    return services_.center ? *services_.center : platform::NotificationCenter::defaultCenter();
}

void LeftPanelViewModel::addObservers() {
    // The observers are stored in the model, so a strong pointer in their callbacks would form a
    // cycle and keep the model alive for good. Locking the weak one also keeps the model alive
    // while a handler runs.
    std::weak_ptr<LeftPanelViewModel> weak = weak_from_this();
    auto add = [&](const char* name, std::function<void(LeftPanelViewModel&)> handler) {
        observers_.push_back(center().addScopedObserver(
            name, nullptr, platform::NotificationCenter::Delivery::MainQueue,
            [weak, handler](const platform::Notification&) {
                if (auto self = weak.lock()) handler(*self);
            }));
    };
    const auto rebuild = [](LeftPanelViewModel& self) { self.updateContent(); };
    // Only the flag changes here: switching ping on or off leaves the rows as they are, so no
    // rebuild is requested.
    const auto ping = [](LeftPanelViewModel& self) {
        self.enablePing.set(self.services_.preservedPreference &&
                            self.services_.preservedPreference->enablePing());
    };
    add(core::PreservedPreferences::kRecentsUpdated, rebuild);
    add(catalogue::FavoritesStore::kFavoritesUpdated, rebuild);
    add(catalogue::LocationListModel::kEnablePingChangedNotification, ping);
    // The flag is set at once, while the rows follow with the queued read.
    add(catalogue::LocationListModel::kPreferencesRefreshedNotification,
        [ping](LeftPanelViewModel& self) {
            ping(self);
            self.updateContent();
        });
    add(catalogue::LocationListModel::kAccountChangedNotification, rebuild);
    add(core::AppPreferences::kEngineRecommendedServerUpdated, rebuild);
    add(core::PreservedPreferences::kDedicatedIpUpdated, rebuild);
}

// The header comes first in both cases, so three favourites give four rows and favourite i sits at
// row i + 1. A null list and an empty one both give two rows: header and message.
std::vector<LeftPanelRow> LeftPanelViewModel::rowsFor(
    const std::shared_ptr<const std::vector<catalogue::Server>>& favorites) const {
    std::vector<LeftPanelRow> rows{favoriteSection};
    if (!favorites || favorites->empty()) {
        rows.emplace_back(emptyFavorites);
        return rows;
    }
    rows.reserve(favorites->size() + 1);
    // Each row shares the list as read instead of copying its record: thousands of copies cost
    // the window a frame. The panel only reads its rows' records.
    for (const auto& favorite : *favorites) {
        // The pointer leads to one record but shares ownership of the whole list, so a single row
        // held elsewhere keeps the entire list in memory. The cast only satisfies the pointer
        // type: the list is shared and const, so nothing may be written through it.
        rows.emplace_back(
            ListItem{catalogue::ServerPtr(favorites, const_cast<catalogue::Server*>(&favorite)),
                     RowType::Favorite});
    }
    return rows;
}

void LeftPanelViewModel::updateContent() {
    // Requests that come while one is queued (a pass over the favourites posts several) are
    // answered by it: the list is read and its rows built once, when it runs.
    if (updatePending_.exchange(true)) return;
    std::weak_ptr<LeftPanelViewModel> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the read, not after. A change that arrives during the read then queues
        // another pass; cleared afterwards, its request would be swallowed and the rows would stay
        // out of date.
        self->updatePending_ = false;
        // Stays null when there are no preferences, which rowsFor turns into the empty message.
        std::shared_ptr<const std::vector<catalogue::Server>> favorites;
        if (const auto& preference = self->services_.preservedPreference)
            favorites = preference->sharedFavorites<catalogue::Server>();
        self->content.set(self->rowsFor(favorites));
        self->enablePing.set(self->services_.preservedPreference &&
                             self->services_.preservedPreference->enablePing());
    });
}

// Kinds without a value of their own, such as Country or City, are reported as Recent. The rows
// built here are of kind Favorite and so report Favorite.
core::SelectedInterface LeftPanelViewModel::selectedInterface(RowType type) {
    switch (type) {
        case RowType::Favorite:
            return core::SelectedInterface::Favorite;
        case RowType::FastestServer:
            return core::SelectedInterface::Recommended;
        case RowType::DedicatedIp:
            return core::SelectedInterface::DedicatedIp;
        case RowType::Recent:
        case RowType::Country:
        case RowType::City:
        case RowType::NotSet:
            break;
    }
    return core::SelectedInterface::Recent;
}

core::ConnectVia LeftPanelViewModel::connectVia(catalogue::ServerType type) {
    return catalogue::ConnectionRequest::connectVia(type);
}

// The checks run in order: a row without a server does nothing, and a missing system extension
// shows the notice, if its delegate still exists, and sends no request. Only then does the
// server's type choose between the two ways to connect.
void LeftPanelViewModel::connect(const ListItem& item) {
    if (!item.server) return;
    const auto& preference = services_.preservedPreference;
    if (preference && preference->isSystemExtensionMissing()) {
        if (auto delegate = delegate_.lock()) delegate->showWireGuardBetaInformation();
        return;
    }
    const auto interface = selectedInterface(item.rowType);
    const auto via = connectVia(item.server->type);
    if (item.server->type == catalogue::ServerType::FastestServer) {
        auto record = catalogue::ConnectionRequest::lastConnection(*item.server, false, via);
        // The record is made without the row's kind, so the interface is filled in here before it
        // goes to the engine.
        record.selectedInterface = interface;
        connectRecommended(record);
        return;
    }
    catalogue::ConnectionRequest request(
        {services_.engineDataFetcher, services_.engine, preference, services_.alerts, &center()});
    // The locked pointer stays in a local because send receives a raw one: this keeps the delegate
    // alive for the call. It is null when the screen is gone.
    auto delegate = delegate_.lock();
    // The panel's alerts leave out the credential refusals.
    request.send(*item.server, false, {via, catalogue::AppScreen::Countries, {}, interface, true},
                 delegate.get());
}

void LeftPanelViewModel::connectRecommended(const catalogue::LastConnection& base) {
    const auto server = catalogue::ConnectionRequest::fastestServer(
        services_.appPreference ? services_.appPreference->recommendedServer<catalogue::Server>()
                                : std::nullopt);
    // Only the server is replaced; the interface and the way of connecting set by the caller stay.
    auto record = base;
    record.server = server;
    // Posted before the engine is checked, so listeners hear of the request even when there is no
    // engine to carry it out.
    center().post(catalogue::ConnectionRequest::kConnectionRequestedNotification, std::any(server));
    if (!services_.engine) return;
    auto properties = catalogue::ConnectionRequest::smartConnectProperties();
    auto alerts = services_.alerts;
    // The callback captures the alerts and the record by value and not the model, so it can still
    // report a failure after the panel has closed.
    services_.engine->connectRecommended(
        std::move(properties), record, true, [alerts, record](const std::optional<Error>& error) {
            if (!error || !alerts) return;
            const long code = error->code;
            // Credential refusals are left out here too, as in the ordinary request.
            if (catalogue::ConnectionRequest::isCredentialRefusal(code)) return;
            // The alert is raised from the main queue, whichever thread the engine answers on.
            platform::MainQueue::async([alerts, code, record] {
                catalogue::ConnectionRequest::raiseAlert(*alerts, code, record,
                                                         catalogue::AppScreen::Countries);
            });
        });
}

}  // namespace qox::locations
