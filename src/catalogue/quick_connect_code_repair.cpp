/*
 * Replaces a numeric location id stored as a country code with a real country code in the recents,
 * the favourites, the last connection and the pending recent. repair() tests these copies first
 * and returns early when none is affected. Otherwise it fetches the recommended location and the
 * inventory once and passes the copies through repairList, which asks countryCode for the answer.
 * Only copies that changed are written back, and the whole run holds the store's list lock.
 */
#include "catalogue/quick_connect_code_repair.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace qox::catalogue {

namespace {

// The empty check is needed because all_of is true for an empty range; the unsigned char parameter
// keeps isdigit defined for bytes above 127.
bool isNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A country code is letters; a number there is another misnamed record.
std::optional<std::string> usable(const std::optional<std::string>& code) {
    if (!code || code->empty() || isNumber(*code)) return std::nullopt;
    return code;
}

// Rewrites the misnamed records of `list`; true when one changed.
bool repairList(std::vector<Server>& list, const std::optional<Server>& recommended,
                const std::vector<sdk::Country>& inventory) {
    bool changed = false;
    for (auto& server : list) {
        if (!QuickConnectCodeRepair::isMisnamed(server)) continue;
        if (auto code = QuickConnectCodeRepair::countryCode(server, recommended, inventory)) {
            server.code = *code;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

bool QuickConnectCodeRepair::isMisnamed(const Server& server) {
    return server.type == ServerType::FastestServer && server.code == server.id &&
           isNumber(server.code);
}

std::optional<std::string> QuickConnectCodeRepair::countryCode(
    const Server& server, const std::optional<Server>& recommended,
    const std::vector<sdk::Country>& inventory) {
    if (!isMisnamed(server)) return std::nullopt;
    // A recommended location with an empty or numeric code does not end the search; the inventory
    // is tried next.
    if (recommended && recommended->id == server.id) {
        if (auto code = usable(recommended->code)) return code;
    }
    for (const auto& country : inventory) {
        for (const auto& city : country.cities.value_or(std::vector<sdk::City>{})) {
            // The stored id is text, so city id 13 is compared as "13". The city's own country
            // code wins over the code of the country that lists it.
            if (std::to_string(city.id) != server.id) continue;
            if (auto code = usable(city.countryCode)) return code;
            if (auto code = usable(country.code)) return code;
        }
    }
    return std::nullopt;
}

bool QuickConnectCodeRepair::repair(const Inventory& inventory) {
    // Held from the first read to the last write, so no other holder of this lock can change the
    // lists in between.
    std::lock_guard<std::recursive_mutex> lock(*store_.listLock());
    auto& preferences = store_.preferences();
    auto& app = store_.appPreferences();
    const auto storedRecents = preferences.sharedRecents<Server>();
    const auto storedFavorites = preferences.sharedFavorites<Server>();
    auto last = app.lastConnection<Server>();
    auto pending = app.serverToAddInRecent<Server>();
    const auto misnamed = [](const std::vector<Server>& list) {
        return std::any_of(list.begin(), list.end(), isMisnamed);
    };
    // The common case reads four small records and nothing else.
    if (!misnamed(*storedRecents) && !misnamed(*storedFavorites) &&
        !(last && isMisnamed(last->server)) && !(pending && isMisnamed(*pending))) {
        return false;
    }
    const auto recommended = app.recommendedServer<Server>();
    // With an empty function the country list stays empty, and only the recommended location can
    // supply a code.
    const auto countries = inventory ? inventory() : std::vector<sdk::Country>{};
    auto recents = *storedRecents;
    auto favorites = *storedFavorites;
    bool changed = false;
    if (repairList(recents, recommended, countries)) {
        preferences.setRecents(recents);
        changed = true;
    }
    if (repairList(favorites, recommended, countries)) {
        preferences.setFavorites(favorites);
        changed = true;
    }
    if (last) {
        // Wrapping the single record in a list lets it take the same path as the stored lists.
        std::vector<Server> one{last->server};
        if (repairList(one, recommended, countries)) {
            last->server = one.front();
            app.setLastConnection(last);
            changed = true;
        }
    }
    if (pending) {
        std::vector<Server> one{*pending};
        if (repairList(one, recommended, countries)) {
            app.setServerToAddInRecent(std::optional(one.front()));
            changed = true;
        }
    }
    return changed;
}

}  // namespace qox::catalogue
