/*
 * Rewrites the stored favourites and recents as whole lists: a change reads the list, edits that
 * copy and writes it back under the list lock. Marking or unmarking a location also carries the
 * flag to the recent with its id, the recommended location, the location waiting to enter the
 * recents and the last connection, and posts the new list to observers. Refreshes of a favourite's
 * values go through updateFavorites(), which stores and posts only when a stored form differs.
 * Methods call each other with the lock already held, so it must stay recursive.
 */
#include "catalogue/favorites_store.h"

#include <algorithm>
#include <any>
#include <unordered_map>

namespace qox::catalogue {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The predicate keeps a reference to `id`, so the string must outlive it; the callers here use it
// up within the same statement.
auto sameId(const std::string& id) {
    return [&id](const Server& entry) { return entry.id == id; };
}

}  // namespace

std::string rawValue(FavoriteVia via) {
    switch (via) {
        case FavoriteVia::Location:
            return "Location";
        case FavoriteVia::Recent:
            return "Recent";
        case FavoriteVia::Connecting:
            return "Connecting";
        case FavoriteVia::Connected:
            return "Connected";
        case FavoriteVia::Disconnected:
            return "Disconnected";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "Location";
}

std::string analyticsText(ServerType type) {
    switch (type) {
        case ServerType::Country:
            return "Country";
        case ServerType::City:
            return "City";
        case ServerType::FastestServer:
            return "SmartConnect";
        case ServerType::DedicatedIp:
            return "DedicatedIp";
        case ServerType::Shortcut:
            return "Shortcut";
    }
    return "Country";
}

// When no lock is passed the store makes its own, which then protects only those who go through
// this store or its listLock().
FavoritesStore::FavoritesStore(std::shared_ptr<core::PreservedPreferences> preferences,
                               std::shared_ptr<core::AppPreferences> appPreferences,
                               std::shared_ptr<core::EventTracker> eventTracker,
                               std::shared_ptr<std::recursive_mutex> listLock,
                               platform::NotificationCenter& center)
    : preferences_(std::move(preferences)),
      appPreferences_(std::move(appPreferences)),
      eventTracker_(std::move(eventTracker)),
      listLock_(listLock ? std::move(listLock) : std::make_shared<std::recursive_mutex>()),
      center_(center) {}

std::vector<Server> FavoritesStore::favorites() const {
    Lock lock(*listLock_);
    return preferences_->favorites<Server>();
}

std::vector<Server> FavoritesStore::recents() const {
    Lock lock(*listLock_);
    return preferences_->recents<Server>();
}

void FavoritesStore::addToRecents(const Server& server) {
    Lock lock(*listLock_);
    auto recents = preferences_->recents<Server>();
    // The old entry goes first, so a location used again moves to the front instead of appearing
    // twice: [A, B, C] plus B becomes [A, C], then [B, A, C].
    std::erase_if(recents, sameId(server.id));
    if (recents.size() >= kMaxRecents) {
        // Makes room before the insert, dropping the oldest: [A, B, C] plus D is cut to [A, B] and
        // ends as [D, A, B].
        recents.resize(kMaxRecents - 1);
    }
    recents.insert(recents.begin(), server);
    preferences_->setRecents(recents);
}

bool FavoritesStore::replaceRecent(const Server& server) {
    Lock lock(*listLock_);
    auto recents = preferences_->recents<Server>();
    auto found = std::find_if(recents.begin(), recents.end(), sameId(server.id));
    if (found == recents.end()) {
        return false;
    }
    *found = server;
    preferences_->setRecents(recents);
    return true;
}

// Both callers hold the list lock. Only the flag changes on these records; their other stored
// values stay, even where `server` carries different ones.
void FavoritesStore::syncStoredCopies(const Server& server, bool favorite) {
    if (auto recommended = appPreferences_->recommendedServer<Server>();
        recommended && recommended->id == server.id) {
        recommended->favorite = favorite;
        appPreferences_->setRecommendedServer(recommended);
        center_.post(core::AppPreferences::kEngineRecommendedServerUpdated, std::any(*recommended));
    }
    if (auto pending = appPreferences_->serverToAddInRecent<Server>();
        pending && pending->id == server.id) {
        pending->favorite = favorite;
        appPreferences_->setServerToAddInRecent(pending);
    }
}

void FavoritesStore::syncLastConnection(const Server& server, bool favorite) {
    auto last = appPreferences_->lastConnection<Server>();
    if (last && last->server.id == server.id) {
        last->server.favorite = favorite;
        appPreferences_->setLastConnection(last);
    }
}

void FavoritesStore::addFavorite(Server& server, FavoriteVia via) {
    Lock lock(*listLock_);
    // Set before the copies below are taken, so the stored favourite, the recent and the posted
    // object all carry the flag.
    server.favorite = true;
    auto favorites = preferences_->favorites<Server>();
    favorites.push_back(server);
    syncStoredCopies(server, true);
    preferences_->setFavorites(favorites);
    // The result is ignored on purpose: a location that is not among the recents has nothing to
    // bring in step.
    replaceRecent(server);
    postFavoritesUpdated(true, server, favorites);
    if (eventTracker_) {
        eventTracker_->track(core::EventTracker::Event::appMarkFavorite,
                             nlohmann::json{{"name", server.name},
                                            {"type", analyticsText(server.type)},
                                            {"via", rawValue(via)}});
    }
    syncLastConnection(server, true);
}

void FavoritesStore::removeFavorite(Server& server) {
    Lock lock(*listLock_);
    server.favorite = false;
    auto favorites = preferences_->favorites<Server>();
    std::erase_if(favorites, sameId(server.id));
    syncStoredCopies(server, false);
    preferences_->setFavorites(favorites);
    replaceRecent(server);
    // The posted list no longer holds the id, so favoriteNow() gives false. updateFavorites() also
    // posts with `added` false, but there the id is still in the list and favoriteNow() gives
    // true.
    postFavoritesUpdated(false, server, favorites);
    syncLastConnection(server, false);
}

void FavoritesStore::updateFavorite(const Server& server) {
    updateFavorites({server});
}

void FavoritesStore::updateFavorites(const std::vector<Server>& servers) {
    Lock lock(*listLock_);
    auto favorites = preferences_->favorites<Server>();
    // The first entry of each id, as a lookup per server would find it.
    std::unordered_map<std::string, std::size_t> firstOf;
    firstOf.reserve(favorites.size());
    // try_emplace keeps the first place: for ids [A, B, A], A maps to 0 and the entry at 2 is left
    // as it is.
    for (std::size_t i = 0; i < favorites.size(); ++i) firstOf.try_emplace(favorites[i].id, i);
    auto recents = preferences_->recents<Server>();
    bool favoritesChanged = false;
    bool recentsChanged = false;
    const Server* last = nullptr;
    for (const auto& server : servers) {
        const auto found = firstOf.find(server.id);
        // Skipping here also leaves the recent with this id untouched: recents are refreshed
        // through this method only for favourites.
        if (found == firstOf.end()) continue;
        // `|=` evaluates its right side even when the flag is already true; a short-circuiting
        // `||` would stop replacing entries after the first change.
        favoritesChanged |= replaceChanged(favorites[found->second], server);
        auto recent = std::find_if(recents.begin(), recents.end(), sameId(server.id));
        if (recent != recents.end()) recentsChanged |= replaceChanged(*recent, server);
        // Set for a favourite whether or not it changed, so the post may name a location whose own
        // values stayed the same while an earlier one differed.
        last = &server;
    }
    // A pass that changes nothing (the same flags again) stores nothing and sets no list
    // rebuilding.
    if (!last || (!favoritesChanged && !recentsChanged)) return;
    // One durable write for both lists.
    (void)preferences_->defaults()->performBatch([&] {
        preferences_->setFavorites(favorites);
        if (recentsChanged) preferences_->setRecents(recents);
    });
    postFavoritesUpdated(false, *last, favorites);
}

bool FavoritesStore::replaceChanged(Server& stored, const Server& server) {
    // Compared as stored: what is kept in memory only is never written.
    if (nlohmann::json(stored) == nlohmann::json(server)) return false;
    stored = server;
    return true;
}

void FavoritesStore::applyLocalFlagsToFavorites(const LocalCountries& countries) {
    Lock lock(*listLock_);
    auto favorites = preferences_->favorites<Server>();
    for (auto& favorite : favorites) CountriesFile::applyToStored(countries, favorite);
    // Takes the lock again and compares against the stored list, so flags that are already in
    // place cause no write and no post.
    updateFavorites(favorites);
}

void FavoritesStore::applyLocalFlagsToRecents(const LocalCountries& countries) {
    Lock lock(*listLock_);
    auto recents = preferences_->recents<Server>();
    if (recents.empty()) return;
    for (auto& recent : recents) CountriesFile::applyToStored(countries, recent);
    // Each recent replaces the first entry with its id, as one write per recent would.
    auto stored = recents;
    // Works on a second copy because ids may repeat: with two entries of one id, the first place
    // ends up with the later entry's values and the second keeps its own.
    for (const auto& recent : recents) {
        auto found = std::find_if(stored.begin(), stored.end(), sameId(recent.id));
        if (found != stored.end()) *found = recent;
    }
    preferences_->setRecents(stored);
}

// The list is copied once into shared, constant storage, so later edits to the caller's vector do
// not reach observers.
void FavoritesStore::postFavoritesUpdated(bool added, const Server& server,
                                          const std::vector<Server>& list) {
    center_.post(kFavoritesUpdated,
                 std::any(FavoritesUpdate{added, server,
                                          std::make_shared<const std::vector<Server>>(list)}));
}

}  // namespace qox::catalogue
