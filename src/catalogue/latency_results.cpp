/*
 * Carries the latencies of a ping pass to the shown locations and then to their stored copies.
 * Matching pairs measurements with places in the shown list and changes no record; apply() then
 * writes latency, failed data centres and favourite flag into the shared records and returns them
 * in a new order; store() brings the stored copies in line, on the worker when there is one.
 * Matching and applying must get the same, unchanged shown list, because pairs are kept as
 * positions. The write reads the stored lists afresh under the list lock, so changes made since
 * the matching are kept.
 */
#include "catalogue/latency_results.h"

#include <algorithm>
#include <any>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace qox::catalogue {

LatencyResults::LatencyResults(std::shared_ptr<FavoritesStore> store,
                               std::shared_ptr<core::EventTracker> eventTracker,
                               ConnectionStatus connectionStatus,
                               std::shared_ptr<platform::SerialQueue> worker)
    : store_(std::move(store)),
      eventTracker_(std::move(eventTracker)),
      connectionStatus_(std::move(connectionStatus)),
      worker_(std::move(worker)) {}

std::vector<DataCenter> LatencyResults::dataCenters(const std::vector<sdk::DataCenter>& centers) {
    std::vector<DataCenter> out;
    out.reserve(centers.size());
    for (const auto& center : centers) {
        out.push_back(DataCenter{center.id, center.latency, center.ip, center.hostName});
    }
    return out;
}

// Any status other than 3 or 2 counts as disconnected, including the 0 that trackFailedPing() uses
// when no status function was given.
std::string LatencyResults::connectionStateText(int status) {
    if (status == 3) return "Connected";
    if (status == 2) return "Connecting";
    return "Disconnected";
}

// Reads the data centres from the record itself, so apply() must put the failed measurement's
// centres there before calling this. Only centres with latency 0 are listed; with none, the event
// carries an empty array.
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

namespace {

// The data centres of a failed measurement, the only ones apply() keeps: copying every record's
// would cost more than the rest of a pass over thousands of cities.
template <typename Record>
std::optional<std::vector<sdk::DataCenter>> failedCenters(const Record& record) {
    return record.latency == 0 ? record.dataCenters : std::nullopt;
}

}  // namespace

LatencyResults::Matched LatencyResults::matchCountries(
    const std::optional<std::vector<sdk::Country>>& measured,
    const std::vector<ServerPtr>& shown) const {
    std::vector<Measurement> measurements;
    if (measured) {
        measurements.reserve(measured->size());
        for (const auto& country : *measured) {
            // The code is the key matched against the location's id, so a country without one
            // cannot be paired and is left out.
            if (country.code) {
                measurements.push_back({*country.code, country.latency, failedCenters(country)});
            }
        }
    }
    auto matched = match(std::move(measurements), shown, true);
    // Keeps "no answer" apart from an answer with an empty list: the first stores nothing, the
    // second still runs through apply() and the store.
    matched.delivered = measured.has_value();
    return matched;
}

LatencyResults::Matched LatencyResults::matchCities(
    const std::optional<std::vector<sdk::City>>& measured,
    const std::vector<ServerPtr>& shown) const {
    std::vector<Measurement> measurements;
    if (measured) {
        measurements.reserve(measured->size());
        for (const auto& city : *measured) {
            // Location ids are text, so the numeric city id is matched in its decimal form: 42
            // finds the location with id "42".
            measurements.push_back({std::to_string(city.id), city.latency, failedCenters(city)});
        }
    }
    auto matched = match(std::move(measurements), shown, false);
    matched.delivered = measured.has_value();
    return matched;
}

void LatencyResults::applyOptimizedCountries(
    const std::optional<std::vector<sdk::Country>>& measured, const std::vector<ServerPtr>& shown,
    std::optional<Server> recommended, Completion completion) {
    // `shown` goes to both halves because the match refers to its records by position.
    applyMatched(matchCountries(measured, shown), shown, std::move(recommended),
                 std::move(completion));
}

void LatencyResults::applyOptimizedCities(const std::optional<std::vector<sdk::City>>& measured,
                                          const std::vector<ServerPtr>& shown,
                                          std::optional<Server> recommended,
                                          Completion completion) {
    applyMatched(matchCities(measured, shown), shown, std::move(recommended),
                 std::move(completion));
}

void LatencyResults::applyMatched(const Matched& matched, const std::vector<ServerPtr>& shown,
                                  std::optional<Server> recommended, Completion completion) {
    // Tracked before the delivery check, so a pass that ended without records is counted too.
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appPingTime,
                             nlohmann::json{{"type", matched.countries ? "Country" : "City"}});
    }
    if (!matched.delivered) {
        // The caller gets its own list back in its old order, with no record changed and nothing
        // stored.
        if (completion) completion(shown);
        return;
    }
    StoredChanges changes;
    auto result = apply(matched, shown, changes);
    if (matched.countries) {
        std::vector<Server> countries;
        countries.reserve(result.size());
        // Copied by value here, as the write may run later on the worker while the shared records
        // go on changing. apply() leaves null entries out, so each pointer can be dereferenced.
        for (const auto& server : result) countries.push_back(*server);
        changes.countries = std::move(countries);
    }
    store(std::move(changes), std::move(recommended));
    // With a worker, store() has only queued the write, so the completion may run before the
    // stored copies are up to date.
    if (completion) completion(std::move(result));
}

namespace {

std::string_view idOf(const Server& server) {
    return server.id;
}
// A null entry gives a view with no data pointer, which firstById() tells apart from a record
// whose id is merely empty.
std::string_view idOf(const ServerPtr& server) {
    return server ? std::string_view(server->id) : std::string_view();
}

// The place of the first entry of each id in `list`: a measurement finds its record at once
// instead of walking the list.
template <typename List>
std::unordered_map<std::string_view, std::size_t> firstById(const List& list) {
    // The keys are views into the list's own strings, so the list must outlive the index and its
    // ids must not change meanwhile.
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (idOf(list[i]).data()) index.try_emplace(idOf(list[i]), i);
    }
    return index;
}

}  // namespace

void LatencyResults::store(StoredChanges changes, std::optional<Server> recommended) {
    if (!worker_) {
        write(*store_, changes, std::move(recommended));
        return;
    }
    // Captures the store's shared pointer rather than `this`, so a queued write can still run
    // after this object is gone.
    worker_->async([store = store_, changes = std::move(changes),
                    recommended = std::move(recommended)]() mutable {
        write(*store, changes, std::move(recommended));
    });
}

void LatencyResults::write(FavoritesStore& store, const StoredChanges& changes,
                           std::optional<Server> recommended) {
    auto& preferences = store.preferences();
    auto& appPreferences = store.appPreferences();
    // Held across the whole read and write, so no other change under this lock slips in between.
    // updateFavorites() and replaceRecent() take it again below, which needs the recursive lock.
    std::lock_guard lock(*store.listLock());
    // Every stored copy the pass refreshes reaches the disk in one write.
    (void)preferences.defaults()->performBatch([&] {
        // These pointers stay in scope for the whole batch because both indexes hold views into
        // the lists' ids.
        const auto favoritesRead = preferences.sharedFavorites<Server>();
        const auto recentsRead = preferences.sharedRecents<Server>();
        const auto& favorites = *favoritesRead;
        const auto& recents = *recentsRead;
        const auto favoriteAt = firstById(favorites);
        const auto recentAt = firstById(recents);
        // The record as stored now, not as the pass began: a newer recommendation stored
        // meanwhile is not replaced by the one measured.
        auto stored = appPreferences.recommendedServer<Server>();
        // If the pass began with recommendation A and B is stored by now, `stored` is cleared: B
        // keeps its latency and no update is posted, even when B was measured too.
        if (!recommended || !stored || stored->id != recommended->id) stored.reset();

        std::vector<Server> measuredFavorites;
        // Only the latency is put on a copy of the stored entry, so its other stored values
        // survive the pass.
        for (const auto& [id, latency] : changes.latencies) {
            if (auto favorite = favoriteAt.find(id); favorite != favoriteAt.end()) {
                Server copy = favorites[favorite->second];
                copy.latency = latency;
                // A favourite that is also a recent needs no step of its own: updateFavorites()
                // replaces the recent with the same id as well.
                measuredFavorites.push_back(std::move(copy));
            } else if (auto recent = recentAt.find(id); recent != recentAt.end()) {
                Server copy = recents[recent->second];
                copy.latency = latency;
                store.replaceRecent(copy);
            }
            if (stored && stored->id == id) {
                stored->latency = latency;
                appPreferences.setRecommendedServer(stored);
                store.center().post(core::AppPreferences::kEngineRecommendedServerUpdated,
                                    std::any(*stored));
            }
        }
        // The measured favourites in one write, not one whole list per favourite.
        if (!measuredFavorites.empty()) store.updateFavorites(measuredFavorites);
        if (changes.lastConnection) {
            auto last = appPreferences.lastConnection<Server>();
            // Checked again because another connection may have been stored since apply() noted
            // this one; its latency must not go to a different location.
            if (last && last->server.id == changes.lastConnection->first) {
                last->server.latency = changes.lastConnection->second;
                appPreferences.setLastConnection(last);
            }
        }
        if (changes.countries) preferences.setCountries(*changes.countries);
    });
}

// Pairs by id through indexes, so the cost grows with the sum of the list lengths, not their
// product. Measurements without a shown record are dropped from the pairs.
LatencyResults::Matched LatencyResults::match(std::vector<Measurement> measured,
                                              const std::vector<ServerPtr>& shown,
                                              bool countries) const {
    Matched matched;
    matched.countries = countries;
    // Shared, not copied: only the favourites' ids are needed here.
    const auto favoritesRead = store_->preferences().sharedFavorites<Server>();
    const auto shownAt = firstById(shown);
    const auto favoriteAt = firstById(*favoritesRead);
    // By place in `shown`: a set of thousands of pointers cost more than the matching.
    std::vector<bool> taken(shown.size(), false);
    matched.found.reserve(measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const auto at = shownAt.find(measured[i].key);
        // The first measurement of an id wins: with US at 20 and then US at 35, the second finds
        // its place taken and is skipped. This keeps ids unique in the changes written later.
        if (at == shownAt.end() || taken[at->second]) continue;
        taken[at->second] = true;
        matched.found.push_back({at->second, i, favoriteAt.count(measured[i].key) > 0});
    }
    // Moved only after the loop, which still reads the keys. The order is kept, so the stored
    // measurement positions remain valid.
    matched.measurements = std::move(measured);
    return matched;
}

// Returns measured records first, in measurement order, then the rest in shown order: shown [US,
// DE, FR] with measurements [FR, US] gives [FR, US, DE]. The records are shared with `shown`, so
// their new values appear there too, though its order stays.
std::vector<ServerPtr> LatencyResults::apply(const Matched& matched,
                                             const std::vector<ServerPtr>& shown,
                                             StoredChanges& changes) {
    std::vector<ServerPtr> result;
    result.reserve(shown.size());
    std::vector<bool> taken(shown.size(), false);
    changes.latencies.reserve(matched.found.size());
    for (const auto& found : matched.found) {
        const auto& measurement = matched.measurements[found.measurement];
        const ServerPtr& record = shown[found.shownAt];
        Server& server = *record;
        // A latency of 0 means the ping failed: the record keeps its last latency and takes the
        // measured data centres, which the tracking call then reads.
        if (measurement.latency == 0) {
            server.dataCenters = measurement.dataCenters
                                     ? std::optional(dataCenters(*measurement.dataCenters))
                                     : std::nullopt;
            trackFailedPing(server);
        } else {
            server.latency = measurement.latency;
        }
        // The flag is only ever raised here; a record already marked is not cleared when its id is
        // missing from the favourites.
        if (found.favorite) server.favorite = true;
        // Uses the record's latency, not the measurement's, so a failed ping passes on the last
        // known value: 30 before a failure is stored as 30, not 0.
        changes.latencies.emplace_back(server.id, server.latency);
        taken[found.shownAt] = true;
        result.push_back(record);
    }
    // Locations the measurement did not return keep their last latency.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Null entries are dropped here, so the result may be shorter than `shown`.
        if (shown[i] && !taken[i]) result.push_back(shown[i]);
    }

    // Looks through the whole result, so the last connection takes the shown record's latency even
    // when this pass did not measure it.
    if (auto last = store_->appPreferences().lastConnection<Server>()) {
        const auto match = std::find_if(result.begin(), result.end(), [&](const ServerPtr& entry) {
            return entry->id == last->server.id;
        });
        if (match != result.end())
            changes.lastConnection.emplace(last->server.id, (*match)->latency);
    }
    return result;
}

}  // namespace qox::catalogue
