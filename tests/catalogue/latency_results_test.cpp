/*
 * Writes the latencies measured by the SDK into the location records on show and into their stored
 * copies. Measured entries are matched to shown records by id, and the completion receives the
 * records in the order the SDK delivered them, followed by those it did not return. Favourites,
 * recents, the recommended server and the last connection are then brought up to date through the
 * shared preferences. With a worker that second part runs later on its queue, while the shown
 * records and the completion are still dealt with at once.
 */
#include "catalogue/latency_results.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::ids;
using Strings = std::vector<std::string>;

sdk::City measuredCity(long id, long latency, std::vector<sdk::DataCenter> centers = {}) {
    sdk::City city;
    city.id = id;
    city.latency = latency;
    // Without centres the field stays unset, which is different from an empty list.
    if (!centers.empty()) city.dataCenters = std::move(centers);
    return city;
}

sdk::Country measuredCountry(const std::string& code, long latency) {
    sdk::Country country;
    country.code = code;
    country.latency = latency;
    return country;
}

ServerPtr shownCity(const std::string& id, const std::string& name) {
    return std::make_shared<Server>(id, name, ServerType::City, "DE");
}

ServerPtr shownCountry(const std::string& code) {
    return std::make_shared<Server>(code, code + " land", ServerType::Country, code);
}

struct LatencyFixture : CatalogueFixture {
    int status = 2;
    std::shared_ptr<FavoritesStore> store =
        std::make_shared<FavoritesStore>(preferences, appPreferences, tracker, lock, stores.center);
    // The callback reads the status when it is asked, and it holds this fixture's address, so the
    // fixture must not be copied or moved. The status 2 is what the failure event below reports as
    // "Connecting".
    LatencyResults results{store, tracker, [this] { return status; }};
    int completions = 0;
    std::vector<ServerPtr> result;
    LatencyResults::Completion completion() {
        return [this](std::vector<ServerPtr> servers) {
            // Counting the calls lets the tests catch a completion that runs twice, which the
            // saved list alone would hide.
            ++completions;
            result = std::move(servers);
        };
    }
};

TEST(LatencyResultsTest, CitiesTakeTheirLatenciesInDeliveredOrder) {
    LatencyFixture f;
    std::vector<ServerPtr> shown = {shownCity("1", "A"), shownCity("2", "B")};
    f.results.applyOptimizedCities(std::vector{measuredCity(2, 35), measuredCity(1, 80)}, shown,
                                   std::nullopt, f.completion());
    EXPECT_EQ(f.completions, 1);
    // The result is a separate list in delivered order. The shown list keeps its own order, but
    // both share the same records, so the new latencies can be read through either.
    EXPECT_EQ(ids(f.result), (Strings{"2", "1"}));
    EXPECT_EQ(shown[1]->latency, 35);
    EXPECT_EQ(shown[0]->latency, 80);
    EXPECT_EQ(f.tracker->events[0].second, (nlohmann::json{{"type", "City"}}));
    // With no last connection stored, the pass must not create one.
    EXPECT_FALSE(f.appPreferences->lastConnection<Server>());
}

TEST(LatencyResultsTest, LocationsNotReturnedKeepTheirLastLatency) {
    LatencyFixture f;
    std::vector<ServerPtr> shown = {shownCountry("DE"), shownCountry("FR"), shownCountry("PL")};
    shown[2]->latency = 70;  // measured earlier
    f.results.applyOptimizedCountries(std::vector{measuredCountry("FR", 20)}, shown, std::nullopt,
                                      f.completion());
    // France was measured and comes first. Germany and Poland were not returned and follow in the
    // order they were shown.
    EXPECT_EQ(ids(f.result), (Strings{"FR", "DE", "PL"}));
    EXPECT_EQ(shown[2]->latency, 70);
    EXPECT_EQ(ids(core::decodedArray<Server>(*f.stores.defaults, f.preferences->key("countries"))
                      .value_or(std::vector<Server>{})),
              (Strings{"FR", "DE", "PL"}));

    // No list at all (the SDK failed): the shown list comes back as it was, once.
    f.results.applyOptimizedCountries(std::nullopt, shown, std::nullopt, f.completion());
    EXPECT_EQ(f.completions, 2);
    // The order is that of the shown list, not the one the first pass produced, because that pass
    // did not rearrange the caller's list.
    EXPECT_EQ(ids(f.result), (Strings{"DE", "FR", "PL"}));
}

TEST(LatencyResultsTest, FailedMeasurementKeepsLatencyAndIsReported) {
    LatencyFixture f;
    std::vector<ServerPtr> shown = {shownCity("1", "Berlin")};
    // This centre gets an id but no latency, which is how a failed measurement looks here.
    sdk::DataCenter failed;
    failed.id = 7;
    sdk::DataCenter fine;
    fine.id = 8;
    fine.latency = 12;
    // The city's latency of 0 also means that it was not measured. It must not be written to the
    // record, where it would pass for the fastest location.
    f.results.applyOptimizedCities(std::vector{measuredCity(1, 0, {failed, fine})}, shown,
                                   std::nullopt, f.completion());
    EXPECT_EQ(shown[0]->latency, Server::kUnmeasuredLatency);
    ASSERT_TRUE(shown[0]->dataCenters);
    // Both centres are taken over, the failed one included.
    EXPECT_EQ(shown[0]->dataCenters->size(), 2u);
    ASSERT_EQ(f.tracker->events.size(), 2u);
    EXPECT_EQ(f.tracker->events[1].first, core::EventTracker::Event::appFailPing);
    // The event names the failed centre alone, with its id as text; centre 8 answered with 12 and
    // is left out.
    EXPECT_EQ(f.tracker->events[1].second, (nlohmann::json{{"location", "Berlin"},
                                                           {"data_centers", Strings{"7"}},
                                                           {"connection_state", "Connecting"}}));
}

TEST(LatencyResultsTest, MeasuredLatencyReachesEveryStoredCopy) {
    LatencyFixture f;
    Server berlin = *shownCity("1", "Berlin");
    f.store->addFavorite(berlin, FavoriteVia::Location);
    Server munich = *shownCity("2", "Munich");
    f.preferences->setRecents(std::vector{berlin, munich});
    Server recommended = *shownCity("3", "Hamburg");
    // The shown Hamburg record does not have this priority. Finding 4 next to the new latency of
    // 50 shows that the stored record was updated, not replaced by the shown one.
    recommended.priority = 4;
    f.appPreferences->setRecommendedServer(std::optional(recommended));
    core::AppPreferences::LastConnection<Server> last;
    last.server = munich;
    f.appPreferences->setLastConnection(std::optional(last));
    f.stores.posts.clear();

    std::vector<ServerPtr> shown = {shownCity("1", "Berlin"), shownCity("2", "Munich"),
                                    shownCity("3", "Hamburg")};
    f.results.applyOptimizedCities(
        std::vector{measuredCity(1, 40), measuredCity(2, 60), measuredCity(3, 50)}, shown,
        recommended, f.completion());

    // The shown record was created without a mark and takes it from the stored favourites during
    // the pass.
    EXPECT_TRUE(shown[0]->favorite);
    EXPECT_EQ(f.store->favorites()[0].latency, 40);
    auto recents = f.store->recents();
    EXPECT_EQ(recents[0].latency, 40);
    EXPECT_EQ(recents[1].latency, 60);
    auto stored = f.appPreferences->recommendedServer<Server>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->latency, 50);
    EXPECT_EQ(stored->priority, 4);
    EXPECT_EQ(f.appPreferences->lastConnection<Server>()->server.latency, 60);
    // The recents are announced twice. The last two posts are the same pair that refreshing a
    // favourite which is also a recent gives on its own.
    EXPECT_EQ(f.stores.postedNames(), (Strings{"RecentsUpdated", "EngineRecommendedServerUpdated",
                                               "RecentsUpdated", "FavoritesUpdated"}));
}

// Every measured favourite is written back into the first entry of its id, as updating the
// favourites one at a time would, but the list is stored and announced once per pass, not
// once per favourite.
TEST(LatencyResultsTest, MeasuredFavouritesAreStoredAndAnnouncedOnce) {
    LatencyFixture f;
    std::vector<Server> favorites;
    for (const char* id : {"1", "2", "3", "2"}) favorites.push_back(*shownCity(id, id));
    for (auto& favorite : favorites) favorite.favorite = true;
    f.preferences->setFavorites(favorites);
    f.stores.posts.clear();

    std::vector<ServerPtr> shown = {shownCity("1", "1"), shownCity("2", "2"), shownCity("3", "3"),
                                    shownCity("4", "4")};
    // The measurements arrive in the order 3, 2, 1, 4, but the favourites keep their stored order,
    // so the latencies read 10, 20, 30 and then the untouched duplicate.
    f.results.applyOptimizedCities(std::vector{measuredCity(3, 30), measuredCity(2, 20),
                                               measuredCity(1, 10), measuredCity(4, 40)},
                                   shown, std::nullopt, f.completion());

    std::vector<std::int64_t> latencies;
    for (const auto& favorite : f.store->favorites()) latencies.push_back(favorite.latency);
    // The second "2" is left as it was, as a lookup of the first entry per favourite leaves it.
    EXPECT_EQ(latencies, (std::vector<std::int64_t>{10, 20, 30, Server::kUnmeasuredLatency}));
    EXPECT_EQ(f.count(FavoritesStore::kFavoritesUpdated), 1u);
    // The fourth city was measured too but is not stored as a favourite, so it stays unmarked.
    for (const auto& server : shown) EXPECT_EQ(server->favorite, server->id != "4") << server->id;
}

// With a worker the shown records change at once and the stored copies are written there, so
// a long favourites list is not encoded on the window's thread.
TEST(LatencyResultsTest, AWorkerWritesTheStoredCopiesAfterTheShownRecordsChange) {
    LatencyFixture f;
    Server berlin = *shownCity("1", "Berlin");
    f.store->addFavorite(berlin, FavoriteVia::Location);
    auto worker = std::make_shared<platform::SerialQueue>("latency.test");
    // The fixture's own object has no worker, so this test uses a separate one over the same
    // store.
    LatencyResults results{f.store, f.tracker, [] { return 0; }, worker};
    std::promise<void> gate;
    // Keeps the worker busy until the gate opens, so the stored writes have to queue behind this
    // task. Sharing the future makes the task copyable, which a plain future would not allow.
    worker->async([held = gate.get_future().share()] { held.wait(); });

    std::vector<ServerPtr> shown = {shownCity("1", "Berlin"), shownCity("2", "Munich")};
    results.applyOptimizedCities(std::vector{measuredCity(2, 60), measuredCity(1, 40)}, shown,
                                 std::nullopt, f.completion());
    EXPECT_EQ(f.completions, 1);
    EXPECT_EQ(ids(f.result), (Strings{"2", "1"}));
    EXPECT_EQ(shown[0]->latency, 40);
    EXPECT_TRUE(shown[0]->favorite);
    // The stored favourite still has its old value, because the worker is held; the shown record
    // above already reads 40.
    EXPECT_EQ(f.store->favorites()[0].latency, Server::kUnmeasuredLatency);

    // The gate has to open before the wait below, or that wait would never end.
    gate.set_value();
    worker->sync([] {});
    EXPECT_EQ(f.store->favorites()[0].latency, 40);
    EXPECT_EQ(f.count(FavoritesStore::kFavoritesUpdated), 2u);  // the mark, then the pass
}

}  // namespace
}  // namespace qox::catalogue
