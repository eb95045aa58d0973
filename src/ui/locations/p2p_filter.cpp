/*
 * Reads and writes the P2P entry in the model's own filter map and reports the enabled filters
 * after a choice.
 */
#include "ui/locations/p2p_filter.h"

namespace qox::locations {

bool p2pFilterOn(catalogue::LocationListModel& model) {
    const auto& filters = model.filterValue();
    const auto entry = filters.find(0);
    return entry != filters.end() && entry->second.status;
}

void chooseP2PFilter(catalogue::CountriesModel& model, bool on, core::EventTracker* tracker) {
    auto& filters = model.filterValue();
    // Using find keeps a missing entry missing, where operator[] would create one.
    if (auto entry = filters.find(0); entry != filters.end()) entry->second.status = on;
    model.filterContent();
    if (!tracker) return;
    std::string names;
    for (const auto& [key, filter] : model.filterValue()) {
        if (!filter.status) continue;
        if (!names.empty()) names += ", ";
        names += filter.name;
    }
    // Joined names shorter than two bytes are reported as empty, so a lone filter "A" is sent as
    // "".
    if (names.size() < 2) names.clear();
    tracker->track(core::EventTracker::Event::appFilterList,
                   nlohmann::json{{"selected_filters_list", names}});
}

}  // namespace qox::locations
