/*
 * Marks, unmarks and refreshes favourite locations and keeps the recents list, checking that every
 * stored copy of a location follows. One call can touch the favourites, the recents, the
 * recommended server, the server waiting to join the recents and the last connection, and then
 * posts updates for the lists it changed. The tests fill the preferences directly, clear the posts
 * this caused, call the store, and compare the stored copies with the posts. Stores that share the
 * same lists must also share the lock.
 */
#include "catalogue/favorites_store.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::city;
using test::country;
using test::ids;
using Strings = std::vector<std::string>;

TEST(FavoritesStoreTest, RecentsKeepThreeUniqueNewestFirst) {
    struct Case {
        Strings before;
        std::string added;
        Strings after;
    };
    const std::vector<Case> cases = {
        {{"A", "B", "C"}, "D", {"D", "A", "B"}}, {{"A", "B", "C"}, "B", {"B", "A", "C"}},
        {{"A", "B"}, "C", {"C", "A", "B"}},      {{}, "A", {"A"}},
        {{"A", "A", "B"}, "A", {"A", "B"}},
    };
    for (const auto& c : cases) {
        CatalogueFixture f;
        std::vector<Server> before;
        for (const auto& id : c.before) before.push_back(country(id, id + " land"));
        f.preferences->setRecents(before);
        // The added country has another name than the stored one with the same id, so a "B" that
        // moves to the front was not matched by name.
        f.favorites.addToRecents(country(c.added, "new"));
        EXPECT_EQ(ids(f.favorites.recents()), c.after) << "adding " << c.added;
    }
}

TEST(FavoritesStoreTest, MarkingFollowsTheFlagAcrossEveryStoredCopy) {
    CatalogueFixture f;
    f.preferences->setRecents(std::vector{country("PL", "Poland"), country("DE", "Germany")});
    f.appPreferences->setRecommendedServer(std::optional(country("DE", "Germany")));
    f.appPreferences->setServerToAddInRecent(std::optional(country("DE", "Germany")));
    core::AppPreferences::LastConnection<Server> last;
    last.server = country("DE", "Germany");
    f.appPreferences->setLastConnection(std::optional(last));
    f.stores.posts.clear();

    Server germany = country("DE", "Germany");
    germany.latency = 33;
    f.favorites.addFavorite(germany, FavoriteVia::Recent);

    // The call sets the mark on the caller's own object too, not just on the stored copies.
    EXPECT_TRUE(germany.favorite);
    EXPECT_EQ(ids(f.favorites.favorites()), Strings{"DE"});
    auto recents = f.favorites.recents();
    // The marked recent keeps its place; marking does not move it to the front as adding to the
    // recents does.
    EXPECT_EQ(ids(recents), (Strings{"PL", "DE"}));
    EXPECT_TRUE(recents[1].favorite);
    EXPECT_EQ(recents[1].latency, 33);  // the recent is replaced by the marked object
    EXPECT_TRUE(f.appPreferences->recommendedServer<Server>()->favorite);
    EXPECT_TRUE(f.appPreferences->serverToAddInRecent<Server>()->favorite);
    EXPECT_TRUE(f.appPreferences->lastConnection<Server>()->server.favorite);
    // The favourites post comes last, and the lines below rely on that when they take the last
    // post. The other two stored copies change without a post.
    EXPECT_EQ(f.stores.postedNames(),
              (Strings{"EngineRecommendedServerUpdated", "RecentsUpdated", "FavoritesUpdated"}));
    // This reference points into the recorded posts, so it is read before the next call adds to
    // them.
    const auto& update = std::any_cast<const FavoritesUpdate&>(f.stores.posts.back().object);
    EXPECT_TRUE(update.added);
    EXPECT_EQ(ids(*update.list), Strings{"DE"});
    ASSERT_EQ(f.tracker->events.size(), 1u);
    EXPECT_EQ(f.tracker->events[0].second,
              (nlohmann::json{{"name", "Germany"}, {"type", "Country"}, {"via", "Recent"}}));

    f.favorites.removeFavorite(germany);
    EXPECT_FALSE(germany.favorite);
    EXPECT_TRUE(f.favorites.favorites().empty());
    EXPECT_FALSE(f.favorites.recents()[1].favorite);
    EXPECT_FALSE(f.appPreferences->recommendedServer<Server>()->favorite);
    EXPECT_FALSE(f.appPreferences->serverToAddInRecent<Server>()->favorite);
    EXPECT_FALSE(f.appPreferences->lastConnection<Server>()->server.favorite);
    EXPECT_EQ(f.tracker->events.size(), 1u);  // unmarking is not tracked
}

TEST(FavoritesStoreTest, MarkedTwiceStoredTwiceAndUnmarkedOnce) {
    CatalogueFixture f;
    Server fastest("fastest", "Fastest", ServerType::FastestServer, "");
    f.favorites.addFavorite(fastest, FavoriteVia::Location);
    f.favorites.addFavorite(fastest, FavoriteVia::Location);
    // Marking does not look for an existing entry: the second call stores and announces the
    // location again.
    EXPECT_EQ(f.favorites.favorites().size(), 2u);
    EXPECT_EQ(f.count(FavoritesStore::kFavoritesUpdated), 2u);
    EXPECT_EQ(f.tracker->events[0].second.at("type"), "SmartConnect");
    EXPECT_FALSE(f.appPreferences->lastConnection<Server>());  // nothing stored, nothing made

    // One removal clears both entries with this id.
    f.favorites.removeFavorite(fastest);
    EXPECT_TRUE(f.favorites.favorites().empty());
}

TEST(FavoritesStoreTest, UpdateTouchesOnlyExistingFavourites) {
    CatalogueFixture f;
    Server berlin = city("7", "Berlin", "DE");
    f.favorites.updateFavorite(berlin);
    EXPECT_TRUE(f.stores.posts.empty());

    f.favorites.addFavorite(berlin, FavoriteVia::Location);
    f.preferences->setRecents(std::vector{berlin});
    f.stores.posts.clear();
    berlin.latency = 40;
    f.favorites.updateFavorite(berlin);
    EXPECT_EQ(f.favorites.favorites()[0].latency, 40);
    EXPECT_EQ(f.favorites.recents()[0].latency, 40);
    EXPECT_EQ(f.stores.postedNames(), (Strings{"RecentsUpdated", "FavoritesUpdated"}));
    const auto& refreshed = std::any_cast<const FavoritesUpdate&>(f.stores.posts.back().object);
    // A refresh is not an addition, though the location still is a favourite. Listeners that need
    // the present state have to ask for that, since the added flag is false for a refresh as well
    // as for a removal.
    EXPECT_FALSE(refreshed.added);
    EXPECT_TRUE(refreshed.favoriteNow()) << "a refreshed favourite stays one";

    // The same values again (kept-in-memory parts aside) store and announce nothing.
    f.stores.posts.clear();
    // The latency is still 40 and only the data centres differ. They are not part of the stored
    // form, so this is no change.
    berlin.dataCenters = std::vector{DataCenter{9, 12, "10.0.0.9", "de9.example"}};
    f.favorites.updateFavorites({berlin, berlin});
    EXPECT_TRUE(f.stores.posts.empty());

    f.favorites.removeFavorite(berlin);
    EXPECT_FALSE(std::any_cast<const FavoritesUpdate&>(f.stores.posts.back().object).favoriteNow());
}

// Readers share the list the writer kept; it is the list a fresh read of the file gives: a
// country marked with its cities and data centres reads back without them.
TEST(FavoritesStoreTest, TheKeptListIsTheOneTheFileHolds) {
    CatalogueFixture f;
    Server germany = country("DE", "Germany");
    germany.servers = std::vector{std::make_shared<Server>(city("7", "Berlin", "DE"))};
    germany.dataCenters = std::vector{DataCenter{9, 12, "10.0.0.9", "de9.example"}};
    germany.latency = 31;
    f.favorites.addFavorite(germany, FavoriteVia::Location);

    const auto kept = f.preferences->sharedFavorites<Server>();
    // This compares pointers: a second read without a write in between gives the same list object,
    // not an equal copy.
    EXPECT_EQ(f.preferences->sharedFavorites<Server>(), kept);
    const auto read =
        core::decodedArray<Server>(*f.stores.defaults, f.preferences->key("favorites")).value();
    ASSERT_EQ(kept->size(), 1u);
    ASSERT_EQ(read.size(), 1u);
    // The comparison sees what the encoding writes. The cities and data centres are therefore
    // checked on the record itself as well.
    EXPECT_EQ(nlohmann::json(kept->front()), nlohmann::json(read.front()));
    EXPECT_FALSE(kept->front().servers);
    EXPECT_FALSE(kept->front().dataCenters);
    EXPECT_TRUE(kept->front().favorite);
    EXPECT_EQ(kept->front().latency, 31);
}

TEST(FavoritesStoreTest, WritesFromManyThreadsAreNotLost) {
    CatalogueFixture f;
    // A second store object over the same lists, as another owner of the catalogue would hold.
    FavoritesStore other(f.preferences, f.appPreferences, nullptr, f.lock, f.stores.center);
    constexpr int kEach = 25;
    auto mark = [](FavoritesStore& store, const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) {
            Server server = country(prefix + std::to_string(i), "x");
            store.addFavorite(server, FavoriteVia::Location);
        }
    };
    // A thread copies its arguments, so the stores are passed as references to act on the shared
    // objects.
    std::thread first(mark, std::ref(f.favorites), "A");
    std::thread second(mark, std::ref(other), "B");
    first.join();
    second.join();
    // Two threads with 25 marks each must leave 50 entries; a smaller number means a lost write.
    EXPECT_EQ(f.favorites.favorites().size(), 2u * kEach);
}

}  // namespace
}  // namespace qox::catalogue
