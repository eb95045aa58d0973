/*
 * Fetches countries through the engine data fetcher and keeps the two levels of the picker's list.
 * Load results hop to the main queue before they reach the caller. The list keeps the sorted
 * countries apart from the published content, so going back from a country's cities needs no new
 * load.
 */
#include "ui/locations/settings_location_model.h"

#include "catalogue/server_sort.h"
#include "platform/main_queue.h"

#include <algorithm>

namespace qox::locations {

SettingsLocationModel::SettingsLocationModel(
    std::shared_ptr<catalogue::EngineDataFetcher> engineDataFetcher)
    : engineDataFetcher_(std::move(engineDataFetcher)) {}

void SettingsLocationModel::loadCountries(Completion completion) {
    // Without a fetcher the failure is queued instead of reported from inside the call, so the
    // caller meets it the same way as a failed build.
    if (!engineDataFetcher_) {
        platform::MainQueue::async([completion] { completion({}, true); });
        return;
    }
    if (auto* tracker = engineDataFetcher_->eventTracker()) {
        tracker->analyticsClient().startTiming(catalogue::EngineDataFetcher::kLocationLoadTime);
    }
    // The request keeps the fetcher alive until it answers.
    engineDataFetcher_->loadCachedCountries(
        [completion, keep = engineDataFetcher_](Result<std::vector<catalogue::ServerPtr>> built) {
            platform::MainQueue::async([completion, built = std::move(built)] {
                if (built) {
                    completion(built.value(), false);
                } else {
                    completion({}, true);
                }
            });
        });
}

std::vector<catalogue::ServerPtr> SettingsLocationList::sortedByName(
    std::vector<catalogue::ServerPtr> servers) {
    // Nulls go first because the comparison dereferences both sides; readers of the content also
    // rely on finding none.
    servers.erase(std::remove(servers.begin(), servers.end(), nullptr), servers.end());
    std::stable_sort(servers.begin(), servers.end(), [](const auto& a, const auto& b) {
        return catalogue::ServerSort::nameLess(a->name, b->name);
    });
    return servers;
}

void SettingsLocationList::showCountries(const std::vector<catalogue::ServerPtr>& servers,
                                         bool failed) {
    if (failed) return;
    countries_ = sortedByName(servers);
    content.set(countries_);
}

void SettingsLocationList::showCities(const catalogue::Server& country) {
    // The flag changes before the content, since an observer of the content reads it to decide
    // whether rows get an arrow.
    showingCities.set(true);
    titleText.set(country.name);
    if (country.servers) {
        content.set(sortedByName(*country.servers));
    } else {
        content.set(std::nullopt);
    }
}

void SettingsLocationList::back() {
    // Same order as on the way in: flag, title, then content. Before a first successful load the
    // content returns to nullopt.
    showingCities.set(false);
    titleText.set(std::string());
    content.set(countries_);
}

catalogue::ServerPtr SettingsLocationList::serverAt(int row) const {
    const auto& shown = content.get();
    if (!shown || row < 0 || static_cast<std::size_t>(row) >= shown->size()) return nullptr;
    return (*shown)[static_cast<std::size_t>(row)];
}

}  // namespace qox::locations
