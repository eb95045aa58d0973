#include "catalogue/latency_results.h"

#include <algorithm>
#include <any>
#include <mutex>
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
        result = measured ? apply(measurements, shown, recommended) : shown;
        if (measured) {
            std::vector<Server> stored;
            stored.reserve(result.size());
            for (const auto& server : result) stored.push_back(*server);
            store_->preferences().setCountries(stored);
        }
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
        result = measured ? apply(measurements, shown, recommended) : shown;
    }
    if (completion) completion(std::move(result));
}

std::vector<ServerPtr> LatencyResults::apply(const std::vector<Measurement>& measured,
                                             const std::vector<ServerPtr>& shown,
                                             std::optional<Server>& recommended) {
    auto& preferences = store_->preferences();
    auto& appPreferences = store_->appPreferences();
    const auto favorites = preferences.favorites<Server>();
    const auto recents = preferences.recents<Server>();
    auto withId = [](const auto& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&id](const auto& entry) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, ServerPtr>) {
                return entry && entry->id == id;
            } else {
                return entry.id == id;
            }
        });
    };

    std::vector<ServerPtr> result;
    std::unordered_set<const Server*> taken;
    for (const auto& measurement : measured) {
        auto found = withId(shown, measurement.key);
        if (found == shown.end() || taken.count(found->get())) continue;
        Server& server = **found;
        if (measurement.latency == 0) {
            server.dataCenters = measurement.dataCenters
                                     ? std::optional(dataCenters(*measurement.dataCenters))
                                     : std::nullopt;
            trackFailedPing(server);
        } else {
            server.latency = measurement.latency;
        }
        if (auto favorite = withId(favorites, server.id); favorite != favorites.end()) {
            Server copy = *favorite;
            copy.latency = server.latency;
            store_->updateFavorite(copy);
            server.favorite = true;
        } else if (auto recent = withId(recents, server.id); recent != recents.end()) {
            Server copy = *recent;
            copy.latency = server.latency;
            store_->replaceRecent(copy);
        }
        if (recommended && recommended->id == server.id) {
            recommended->latency = server.latency;
            appPreferences.setRecommendedServer(recommended);
            store_->center().post(core::AppPreferences::kEngineRecommendedServerUpdated,
                                  std::any(*recommended));
        }
        taken.insert(found->get());
        result.push_back(*found);
    }
    // Locations the measurement did not return keep their last latency.
    for (const auto& server : shown) {
        if (server && !taken.count(server.get())) result.push_back(server);
    }

    if (auto last = appPreferences.lastConnection<Server>()) {
        if (auto match = withId(result, last->server.id); match != result.end()) {
            last->server.latency = (*match)->latency;
            appPreferences.setLastConnection(last);
        }
    }
    return result;
}

}  // namespace qox::catalogue
