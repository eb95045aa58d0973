#pragma once

#include "catalogue/countries_file.h"
#include "catalogue/server.h"
#include "core/app_preferences.h"
#include "core/event_tracker.h"
#include "core/preserved_preferences.h"
#include "platform/notification_center.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qox::catalogue {

// Where the user marked a favourite; sent as the "via" of "app_mark_favorite".
enum class FavoriteVia : std::uint8_t { Location, Recent, Connecting, Connected, Disconnected };
std::string rawValue(FavoriteVia via);
// The analytics text of a location kind ("SmartConnect" for the fastest-server entry).
std::string analyticsText(ServerType type);

// The object of "FavoritesUpdated".
struct FavoritesUpdate {
    bool added = false;
    Server object;  // the location the operation was given
    // The favourites as just stored; shared, as every observer that hears the post gets a copy
    // of the object and the list may hold thousands of locations.
    std::shared_ptr<const std::vector<Server>> list;

    // Whether the location is a favourite after the operation. `added` is false for a refresh
    // of a favourite's values (a latency, its flags) too, which leaves it in the list.
    bool favoriteNow() const {
        return added ||
               (list && std::any_of(list->begin(), list->end(),
                                    [this](const Server& kept) { return kept.id == object.id; }));
    }
};

// The account's favourites and recents, and the favourite flag of every stored copy of a
// location (recommended location, the location about to enter the recents, last connection).
//
// The SDK's threads and the main thread both rewrite these lists whole; every read-change-write
// runs under `listLock`, which every catalogue object over the same stores must share or one
// thread's change overwrites the other's. It is recursive because observers of the posts made
// under it may call back in.
class FavoritesStore {
  public:
    static constexpr const char* kFavoritesUpdated = "FavoritesUpdated";
    static constexpr std::size_t kMaxRecents = 3;

    FavoritesStore(
        std::shared_ptr<core::PreservedPreferences> preferences,
        std::shared_ptr<core::AppPreferences> appPreferences,
        std::shared_ptr<core::EventTracker> eventTracker,
        std::shared_ptr<std::recursive_mutex> listLock,
        platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    std::vector<Server> favorites() const;
    std::vector<Server> recents() const;

    // Newest first, unique ids, at most three entries.
    void addToRecents(const Server& server);
    // Sets `server.favorite` and appends it (a location marked twice is stored twice), then
    // brings every stored copy in step; posts "FavoritesUpdated" and tracks the mark.
    void addFavorite(Server& server, FavoriteVia via);
    // Clears `server.favorite` and removes every favourite with its id.
    void removeFavorite(Server& server);
    // Writes a changed favourite (and its recent) back; does nothing for a non-favourite.
    void updateFavorite(const Server& server);
    // updateFavorite() for each server in order, with one read and one write of each list and
    // one "FavoritesUpdated", the last one the servers would post: a pass over every favourite
    // costs what one update does rather than one whole list per favourite. Nothing is stored
    // or posted when none of them is a favourite or none changes a stored value.
    void updateFavorites(const std::vector<Server>& servers);

    // The countries file's P2P and quantum flags onto the stored favourites and recents.
    void applyLocalFlagsToFavorites(const LocalCountries& countries);
    void applyLocalFlagsToRecents(const LocalCountries& countries);

    void postFavoritesUpdated(bool added, const Server& server, const std::vector<Server>& list);

    const std::shared_ptr<std::recursive_mutex>& listLock() const { return listLock_; }
    core::PreservedPreferences& preferences() const { return *preferences_; }
    core::AppPreferences& appPreferences() const { return *appPreferences_; }
    const platform::NotificationCenter::Poster& center() const { return center_; }

    // Replaces the first entry with the id of `server` and stores the recents; false (nothing
    // stored) when no entry has that id. The caller holds the list lock.
    bool replaceRecent(const Server& server);

  private:
    // Puts `server` in place of `stored` when its stored form differs; whether it did.
    static bool replaceChanged(Server& stored, const Server& server);
    void syncStoredCopies(const Server& server, bool favorite);
    void syncLastConnection(const Server& server, bool favorite);

    std::shared_ptr<core::PreservedPreferences> preferences_;
    std::shared_ptr<core::AppPreferences> appPreferences_;
    std::shared_ptr<core::EventTracker> eventTracker_;
    std::shared_ptr<std::recursive_mutex> listLock_;
    // Also used from the SDK's threads, which may outlive the center.
    platform::NotificationCenter::Poster center_;
};

}  // namespace qox::catalogue
