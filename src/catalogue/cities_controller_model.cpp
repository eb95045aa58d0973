/*
 * Feeds the city list's bound properties from ping refreshes, searches and notifications.
 * refreshCities() takes a number from generation_, raises fetching and hands the SDK records of
 * the shown cities; the answer hops to the main queue, where citiesMeasured() accepts it only
 * while that number is current and fetching is still set. Notification handlers run the same
 * methods a screen can call. They hold the model weakly, so addObservers() needs a model that a
 * shared_ptr already owns.
 */
#include "catalogue/cities_controller_model.h"

#include "platform/main_queue.h"

namespace qox::catalogue {

std::shared_ptr<CitiesControllerModel> CitiesControllerModel::create(Services services) {
    return std::shared_ptr<CitiesControllerModel>(new CitiesControllerModel(std::move(services)));
}

// The base is initialised before services_, so it reads center before services is moved from. No
// observers are registered here, because weak_from_this() is still empty during construction.
CitiesControllerModel::CitiesControllerModel(Services services)
    : LocationListModel(services.center), services_(std::move(services)) {
    const bool ping = services_.preference && services_.preference->enablePing();
    sortDescriptors.set(ping ? ServerSort::cityPingSet() : ServerSort::cityNameSet());
    enablePing.set(ping);
}

CitiesControllerModel::~CitiesControllerModel() = default;

// Pings.

void CitiesControllerModel::refreshCities() {
    if (!services_.preference || !services_.preference->enablePing()) return;
    // One refresh at a time: a call during a running one is dropped, not queued.
    if (fetching.get()) return;
    const auto shown = content.get();
    if (!shown) return;
    auto* catalogue = services_.engineDataFetcher.get();
    auto* inventory = catalogue ? catalogue->inventory() : nullptr;
    // Nothing could ever answer: leave `fetching` alone rather than set it for good.
    if (!inventory) return;

    const std::uint64_t generation = ++generation_;
    fetching.set(true);
    auto records = EngineDataFetcher::sdkCityRecords(*shown);
    if (auto* tracker = catalogue->eventTracker()) {
        tracker->analyticsClient().startTiming(kPingTime);
    }
    std::weak_ptr<CitiesControllerModel> weak = weak_from_this();
    // The callback keeps its own copy of the list, so a search that replaces content in the
    // meantime does not change which records the answer is matched with.
    inventory->optimizedCities(
        std::move(records),
        [weak, generation, shown = *shown](const std::optional<std::vector<sdk::City>>& measured,
                                           const std::optional<Error>&) {
            // Applied on the main thread: the latencies change records the bound lists share.
            platform::MainQueue::async([weak, generation, shown, measured] {
                if (auto self = weak.lock()) self->citiesMeasured(generation, measured, shown);
            });
        });
}

void CitiesControllerModel::citiesMeasured(std::uint64_t generation,
                                           const std::optional<std::vector<sdk::City>>& measured,
                                           const std::vector<ServerPtr>& shown) {
    // An answer of an abandoned refresh, or a second answer of this one.
    if (generation != generation_ || !fetching.get()) return;
    auto& catalogue = *services_.engineDataFetcher;
    const auto recommended = catalogue.favorites().appPreferences().recommendedServer<Server>();
    // The callback below writes through a reference to this local, so it has to run before
    // applyOptimizedCities() returns. If it is not called, result stays empty and content keeps
    // its list.
    std::optional<std::vector<ServerPtr>> result;
    catalogue.latencyResults().applyOptimizedCities(
        measured, shown, recommended,
        [&result](std::vector<ServerPtr> cities) { result = std::move(cities); });
    if (result) content.set(std::move(*result));
    // Cleared after content is set, so whoever reacts to the end of the refresh finds the new
    // list, and cleared without a result too, so the next refresh can start.
    fetching.set(false);
}

void CitiesControllerModel::trackCitiesViewed() {
    const auto name = countryName.get();
    if (!name || !services_.eventTracker) return;
    services_.eventTracker->track(core::EventTracker::Event::appCitiesViewed,
                                  nlohmann::json{{"country", *name}});
}

// Search and filters.

void CitiesControllerModel::filterContent() {
    // This screen has no favourites tab, hence the fixed false and nullopt. Starting from
    // contentWithCities rather than content lets a shortened search text bring back cities that a
    // longer one had hidden.
    showFiltered(LocationSearchFilter::filterContent(searchingValue.get(), false, std::nullopt,
                                                     contentWithCities.get(), filterValue()));
}

// Connection request.

void CitiesControllerModel::connect(const Server& server, bool searchingList) {
    ConnectionRequest request({services_.engineDataFetcher, services_.engine, services_.preference,
                               services_.alerts, &center()});
    // The lock keeps the delegate alive while send() uses it as a raw pointer; a delegate that is
    // gone arrives there as null.
    auto notice = citiesDelegate_.lock();
    // Every row of this screen is reported as chosen from a city list.
    request.send(server, searchingList,
                 {core::ConnectVia::City, AppScreen::Cities, {}, std::nullopt}, notice.get());
}

// Sort set.

void CitiesControllerModel::updateSortDescriptors() {
    enablePing.set(services_.preference && services_.preference->enablePing());
    sortDescriptors.set(enablePing.get() ? ServerSort::cityPingSet() : ServerSort::cityNameSet());
}

// Notifications.

void CitiesControllerModel::addObservers() {
    if (observing()) return;
    using Model = CitiesControllerModel;
    std::weak_ptr<Model> weak = weak_from_this();
    observe<Model>(weak, FavoritesStore::kFavoritesUpdated,
                   [](auto& self, const auto& note) { self.updateFavorite(note); });
    // One handler serves both directions of the switch: the sort set follows the new value, and
    // refreshCities() returns by itself when ping display is now off.
    observe<Model>(weak, kEnablePingChangedNotification, [](auto& self, const auto&) {
        self.updateSortDescriptors();
        self.refreshCities();
    });
    observe<Model>(weak, kPreferencesRefreshedNotification,
                   [](auto& self, const auto&) { self.resetFavorites(); });
    observe<Model>(weak, kAccountChangedNotification,
                   [](auto& self, const auto&) { self.resetForAccountChange(); });
}

void CitiesControllerModel::resetFavorites() {
    updateSortDescriptors();
    // The marks change inside records the lists share and content itself is not set again, so the
    // delegate is told to reload below.
    if (const auto shown = content.get()) {
        for (const auto& server : *shown) {
            if (server) server->favorite = false;
        }
    }
    withDelegate([](ContentUpdateDelegate& delegate) { delegate.reloadContent(); });
}

void CitiesControllerModel::resetForAccountChange() {
    ++generation_;  // the running refresh measured for the previous account
    // Must come before refreshCities(), which returns at once while fetching is true.
    fetching.set(false);
    updateSortDescriptors();
    refreshCities();
}

}  // namespace qox::catalogue
