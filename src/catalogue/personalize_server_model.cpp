/*
 * Stores like and dislike verdicts in a preference map keyed by the code of the last connection's
 * location. Recording reads the map, edits the list under that code and writes the whole map back;
 * the query looks up the same key, so both methods depend on the last connection held in the app
 * preferences.
 */
#include "catalogue/personalize_server_model.h"

#include "catalogue/server.h"

#include <algorithm>

namespace qox::catalogue {

PersonalizeServerModel::PersonalizeServerModel(
    std::shared_ptr<core::PreservedPreferences> preservedPreference,
    std::shared_ptr<core::AppPreferences> appPreference)
    : preservedPreference_(std::move(preservedPreference)),
      appPreference_(std::move(appPreference)) {}

void PersonalizeServerModel::recordFeedback(const std::string& identifier, bool liked) {
    if (!preservedPreference_->enablePersonaliseServer()) return;
    const auto last = appPreference_->lastConnection<Server>();
    if (!last) return;
    const std::string code = last->server.code;
    if (identifier.empty()) return;
    auto map = preservedPreference_->personalizeServer().value_or(core::PersonalizedServerMap{});
    auto& records = map[code];
    // An earlier verdict on the same identifier goes first, so the list keeps one record per
    // server and a repeated verdict moves to the end: A, B, then A again leaves B, A.
    records.erase(
        std::remove_if(records.begin(), records.end(),
                       [&](const auto& record) { return record.identifier == identifier; }),
        records.end());
    records.push_back({identifier, liked});
    preservedPreference_->setPersonalizeServer(map);
}

bool PersonalizeServerModel::isLastConnectedServerLiked() const {
    // An empty code is a key like any other: a quick connect with nothing recommended keeps its
    // verdicts under it.
    const auto last = appPreference_->lastConnection<Server>();
    if (!last) return false;
    const auto map = preservedPreference_->personalizeServer();
    if (!map || map->empty()) return false;
    const auto entry = map->find(last->server.code);
    if (entry == map->end() || entry->second.empty()) return false;
    return entry->second.front().liked;
}

}  // namespace qox::catalogue
