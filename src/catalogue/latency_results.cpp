#include "catalogue/latency_results.h"

#include <algorithm>
#include <any>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qox::catalogue {

LatencyResults::LatencyResults(std::shared_ptr<FavoritesStore> store,
                               std::shared_ptr<core::EventTracker> eventTracker,
                               ConnectionStatus connectionStatus)
    : store_(std::move(store)),
      eventTracker_(std::move(eventTracker)),
      connectionStatus_(std::move(connectionStatus)) {}

std::vector<DataCenter> LatencyResults::dataCenters(const std::vector<sdk::DataCenter>& centers) {
    std::vector<DataCenter> out;
    out.reserve(centers.size());
    for (const auto& center : centers) {
        out.push_back(DataCenter{center.id, center.latency, center.ip, center.hostName});
    }
    return out;
}

std::string LatencyResults::connectionStateText(int status) {
    if (status == 3) return "Connected";
    if (status == 2) return "Connecting";
    return "Disconnected";
}

void LatencyResults::trackFailedPing(const Server& server) {
    if (!eventTracker_) return;
    nlohmann::json failed = nlohmann::json::array();
    for (const auto& center : server.dataCenters.value_or(std::vector<DataCenter>{})) {
        if (center.latency == 0) failed.push_back(std::to_string(center.id));
    }
    const int status = connectionStatus_ ? connectionStatus_() : 0;
    eventTracker_->track(core::EventTracker::Event::appFailPing,
                         nlohmann::json{{"location", server.name},
                                        {"data_centers", failed},
                                        {"connection_state", connectionStateText(status)}});
}

void LatencyResults::applyOptimizedCountries(
    const std::optional<std::vector<sdk::Country>>& measured, const std::vector<ServerPtr>& shown,
    std::optional<Server> recommended, Completion completion) {
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appPingTime,
                             nlohmann::json{{"type", "Country"}});
    }
    std::vector<Measurement> measurements;
    for (const auto& country : measured.value_or(std::vector<sdk::Country>{})) {
        if (country.code) {
            measurements.push_back({*country.code, country.latency, country.dataCenters});
        }
    }
    std::vector<ServerPtr> result;
    {
        std::lock_guard lock(*store_->listLock());
        // Every stored copy the pass refreshes reaches the disk in one write.
        (void)store_->preferences().defaults()->performBatch([&] {
            result = measured ? apply(measurements, shown, recommended) : shown;
            if (measured) {
                std::vector<Server> stored;
                stored.reserve(result.size());
                for (const auto& server : result) stored.push_back(*server);
                store_->preferences().setCountries(stored);
            }
        });
    }
    if (completion) completion(std::move(result));
}

void LatencyResults::applyOptimizedCities(const std::optional<std::vector<sdk::City>>& measured,
                                          const std::vector<ServerPtr>& shown,
                                          std::optional<Server> recommended,
                                          Completion completion) {
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appPingTime,
                             nlohmann::json{{"type", "City"}});
    }
    std::vector<Measurement> measurements;
    for (const auto& city : measured.value_or(std::vector<sdk::City>{})) {
        measurements.push_back({std::to_string(city.id), city.latency, city.dataCenters});
    }
    std::vector<ServerPtr> result;
    {
        std::lock_guard lock(*store_->listLock());
        (void)store_->preferences().defaults()->performBatch(
            [&] { result = measured ? apply(measurements, shown, recommended) : shown; });
    }
    if (completion) completion(std::move(result));
}

namespace {

std::string_view idOf(const Server& server) {
    return server.id;
}
std::string_view idOf(const ServerPtr& server) {
    return server ? std::string_view(server->id) : std::string_view();
}

// The place of the first entry of each id in `list`: a measurement finds its record at once
// instead of walking the list.
template <typename List>
std::unordered_map<std::string_view, std::size_t> firstById(const List& list) {
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (idOf(list[i]).data()) index.try_emplace(idOf(list[i]), i);
    }
    return index;
}

}  // namespace

std::vector<ServerPtr> LatencyResults::apply(const std::vector<Measurement>& measured,
                                             const std::vector<ServerPtr>& shown,
                                             std::optional<Server>& recommended) {
    auto& preferences = store_->preferences();
    auto& appPreferences = store_->appPreferences();
    const auto favorites = preferences.favorites<Server>();
    const auto recents = preferences.recents<Server>();
    const auto shownAt = firstById(shown);
    const auto favoriteAt = firstById(favorites);
    const auto recentAt = firstById(recents);

    std::vector<ServerPtr> result;
    std::vector<Server> measuredFavorites;
    std::unordered_set<const Server*> taken;
    for (const auto& measurement : measured) {
        const auto at = shownAt.find(measurement.key);
        if (at == shownAt.end() || taken.count(shown[at->second].get())) continue;
        const ServerPtr& found = shown[at->second];
        Server& server = *found;
        if (measurement.latency == 0) {
            server.dataCenters = measurement.dataCenters
                                     ? std::optional(dataCenters(*measurement.dataCenters))
                                     : std::nullopt;
            trackFailedPing(server);
        } else {
            server.latency = measurement.latency;
        }
        if (auto favorite = favoriteAt.find(server.id); favorite != favoriteAt.end()) {
            Server copy = favorites[favorite->second];
            copy.latency = server.latency;
            measuredFavorites.push_back(std::move(copy));
            server.favorite = true;
        } else if (auto recent = recentAt.find(server.id); recent != recentAt.end()) {
            Server copy = recents[recent->second];
            copy.latency = server.latency;
            store_->replaceRecent(copy);
        }
        if (recommended && recommended->id == server.id) {
            recommended->latency = server.latency;
            appPreferences.setRecommendedServer(recommended);
            store_->center().post(core::AppPreferences::kEngineRecommendedServerUpdated,
                                  std::any(*recommended));
        }
        taken.insert(found.get());
        result.push_back(found);
    }
    // The measured favourites in one write, not one whole list per favourite.
    if (!measuredFavorites.empty()) store_->updateFavorites(measuredFavorites);
    // Locations the measurement did not return keep their last latency.
    for (const auto& server : shown) {
        if (server && !taken.count(server.get())) result.push_back(server);
    }

    if (auto last = appPreferences.lastConnection<Server>()) {
        const auto match = std::find_if(result.begin(), result.end(), [&](const ServerPtr& entry) {
            return entry->id == last->server.id;
        });
        if (match != result.end()) {
            last->server.latency = (*match)->latency;
            appPreferences.setLastConnection(last);
        }
    }
    return result;
}

}  // namespace qox::catalogue
