/*
 * Turns the SDK's country inventory into location records, caches and loads it, and dials
 * countries and cities from it, all against fakes. A test sets the fake inventory's list or error,
 * calls the fetcher, and reads the outcome from callbacks, recorded posts and stored defaults. The
 * fake clock matters throughout, because a build that follows another within a second can be
 * dropped. Dials end in an engine that records them and reports success. Without a worker the
 * callbacks have run by the time a call returns, unless the inventory is told to hold its answer
 * back.
 */
#include "catalogue/engine_data_fetcher.h"
#include "../platform/log_capture.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

#include <thread>

#include <fstream>
#include <functional>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::FakeInventory;
using test::ids;
using Strings = std::vector<std::string>;

// The city list is passed on as given, so a country without a list and one with an empty list stay
// different; the build test depends on that.
sdk::Country inventoryCountry(const std::string& code, const std::string& name,
                              std::optional<std::vector<sdk::City>> cities,
                              std::vector<std::string> protocols = {"IPSEC", "WireGuard"}) {
    sdk::Country country;
    country.code = code;
    country.name = name;
    country.cities = std::move(cities);
    std::vector<sdk::ProtocolRecord> records;
    for (const auto& protocol : protocols) {
        sdk::ProtocolRecord record(protocol);
        record.name = protocol;
        records.push_back(record);
    }
    country.protocols = std::move(records);
    return country;
}

class FakeEngine : public EngineConnector {
  public:
    sdk::ConnectionProperties applyConnectionPreferences(sdk::ConnectionProperties properties,
                                                         const LastConnection&) override {
        // The tests' servers carry no protocol, so finding one on a recorded dial shows that the
        // fetcher applied the preferences before connecting.
        properties.protocol = sdk::ProtocolRecord("IPSEC");
        return properties;
    }
    void connect(sdk::ConnectionProperties properties, core::ConnectVia via, const LastConnection&,
                 bool refuse, Completion completion) override {
        dials.push_back({std::move(properties), via, refuse});
        // Answers before returning and without an error, so a test can read both the dial and the
        // caller's answer straight after the call.
        completion(std::nullopt);
    }
    struct Dial {
        sdk::ConnectionProperties properties;
        core::ConnectVia via;
        bool refuse;
    };
    std::vector<Dial> dials;
};

sdk::City cityWithCenter(long id, const std::string& name, const std::string& code) {
    sdk::City city;
    city.id = id;
    city.name = name;
    city.countryCode = code;
    sdk::DataCenter center;
    center.id = 9;
    center.latency = 5;
    city.dataCenters = std::vector{center};
    return city;
}

struct FetcherFixture : CatalogueFixture {
    FetcherFixture() {
        // Member initialisers run before this body, so the fetcher already exists when the file is
        // written. The tests therefore need the file to be read at build time, not when the
        // fetcher is made; one of them also overwrites it later.
        std::ofstream(stores.folder + "/countries.json")
            << R"({"DE": {"priority": 5, "is_p2p": true}})";
    }
    std::shared_ptr<FakeInventory> inventory = std::make_shared<FakeInventory>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<FavoritesStore> store =
        std::make_shared<FavoritesStore>(preferences, appPreferences, tracker, lock, stores.center);
    // Members are initialised in the order they are declared, so the store, inventory and clock
    // have to stay above the fetcher that takes them.
    std::shared_ptr<EngineDataFetcher> fetcher =
        std::make_shared<EngineDataFetcher>(store, tracker, inventory, stores.bundle, clock);
};

std::vector<sdk::Country> inventoryList() {
    // One country for each shape of city list: Germany has a city, France has no list, and Poland
    // has an empty one. The double braces for Poland make an optional that holds an empty list; a
    // single pair would make an optional without a value.
    return {inventoryCountry("DE", "Germany", std::vector{cityWithCenter(123, "Berlin", "DE")}),
            inventoryCountry("FR", "France", std::nullopt), inventoryCountry("PL", "Poland", {{}})};
}

TEST(EngineDataFetcherTest, BuildsRecordsFromTheInventoryAndTheCountriesFile) {
    FetcherFixture f;
    // The stored favourite has an outdated name, so Berlin coming out marked shows that the match
    // does not rest on the name.
    Server favorite("123", "Old name", ServerType::City, "DE");
    f.preferences->setFavorites(std::vector{favorite});
    Server recommended("123", "Berlin", ServerType::City, "DE");
    recommended.priority = 7;
    f.appPreferences->setRecommendedServer(std::optional(recommended));
    // Forgets what the setup above posted, so that the single recommended server post counted
    // below belongs to the build.
    f.stores.posts.clear();

    std::vector<ServerPtr> built;
    int completions = 0;
    f.fetcher->buildLocationLists(inventoryList(), [&](Result<std::vector<ServerPtr>> result) {
        ++completions;
        built = result.value();
    });
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(ids(built), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(built[0]->priority, 5);
    EXPECT_TRUE(built[0]->p2p);
    EXPECT_FALSE(built[0]->isStreaming);
    // France has no entry in the countries file and falls back to priority 0, while Germany takes
    // its 5 from there.
    EXPECT_EQ(built[1]->priority, 0);
    EXPECT_FALSE(built[1]->servers);
    ASSERT_TRUE(built[2]->servers);
    EXPECT_TRUE(built[2]->servers->empty());
    const auto& berlin = *built[0]->servers->at(0);
    EXPECT_EQ(berlin.id, "123");
    EXPECT_EQ(berlin.code, "DE");
    EXPECT_TRUE(berlin.favorite);
    EXPECT_FALSE(berlin.p2p);
    // Berlin's data centre came with a latency of 5, yet the city itself stays unmeasured: a
    // centre's value is not taken over as the city's.
    EXPECT_EQ(berlin.latency, Server::kUnmeasuredLatency);
    EXPECT_EQ(berlin.dataCenters->at(0).id, 9);

    // The build also refreshes the stored recommended server. It gains the favourite mark and
    // keeps its own priority of 7, not replaced by a value from the new records.
    auto stored = f.appPreferences->recommendedServer<Server>();
    EXPECT_TRUE(stored->favorite);
    EXPECT_EQ(stored->priority, 7);
    EXPECT_EQ(f.count("EngineRecommendedServerUpdated"), 1u);
    EXPECT_EQ(ids(core::decodedArray<Server>(*f.stores.defaults, f.preferences->key("countries"))
                      .value_or(std::vector<Server>{})),
              (Strings{"DE", "FR", "PL"}));
}

TEST(EngineDataFetcherTest, ABuildWithinASecondOfTheLastIsDropped) {
    FetcherFixture f;
    int completions = 0;
    auto count = [&](Result<std::vector<ServerPtr>>) { ++completions; };
    f.fetcher->buildLocationLists(inventoryList(), count);
    f.clock->advance(std::chrono::milliseconds(500));
    // A dropped build does not call its completion at all, so a caller must not wait for one. The
    // count stays at 1 here.
    f.fetcher->buildLocationLists({}, count);
    EXPECT_EQ(completions, 1);
    // This is 1500 ms after the build that ran and 1000 ms after the one that was dropped, so the
    // next call builds again, even with an empty list.
    f.clock->advance(std::chrono::milliseconds(1000));
    f.fetcher->buildLocationLists({}, count);
    EXPECT_EQ(completions, 2);
}

TEST(EngineDataFetcherTest, FetchCompletesOnceWithTheListOrTheError) {
    FetcherFixture f;
    std::vector<Result<std::vector<sdk::Country>>> answers;
    auto keep = [&](Result<std::vector<sdk::Country>> result) { answers.push_back(result); };
    f.fetcher->fetchCountries(keep);  // the SDK gave no list
    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
    f.fetcher->fetchCountries(keep);
    ASSERT_EQ(answers.size(), 2u);
    // A missing list counts as a success with no countries, so the caller cannot tell it from an
    // empty inventory.
    EXPECT_TRUE(answers[0].ok() && answers[0].value().empty());
    ASSERT_FALSE(answers[1].ok());
    EXPECT_EQ(answers[1].error().code, 5000);
}

TEST(EngineDataFetcherTest, DiagnosticLinesNameEachOutcome) {
    struct Case {
        const char* name;
        std::function<void(FetcherFixture&)> act;
        // These are the beginnings of the expected lines, in order. The rejected file is matched
        // by its level alone, which leaves the wording of that error free.
        Strings lines;
    };
    // Passing no callback is allowed, both here and for the build further down; the log line is
    // then the only outcome looked at.
    const auto fetch = [](FetcherFixture& f) { f.fetcher->fetchCountries(nullptr); };
    const std::vector<Case> cases{
        {"list", fetch, {"Fetched countries successfully"}},
        {"SDK failure",
         [&](FetcherFixture& f) {
             f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
             fetch(f);
         },
         {"Failed to fetch countries from the SDK: unreachable"}},
        // The whole file is rejected with one line; the build goes on without it.
        {"countries file without is_p2p",
         [](FetcherFixture& f) {
             std::ofstream(f.stores.folder + "/countries.json") << R"({"DE": {"priority": 5}})";
             f.fetcher->buildLocationLists(inventoryList(), nullptr);
         },
         {"error "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetcherFixture f;
        // Starts after the fixture is built, so the lines counted are those of the action.
        platform::testing::LogCapture log;
        c.act(f);
        const auto lines = log.lines();
        // Stops on a different number of lines, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        }
    }
}

TEST(EngineDataFetcherTest, CountryCacheRoundTripsInTheSdkCoding) {
    FetcherFixture f;
    // A cache that was never written reads as an empty list, not as a failure.
    EXPECT_TRUE(f.fetcher->cachedCountries().empty());
    f.fetcher->cacheCountries(inventoryList());
    EXPECT_EQ(f.fetcher->cachedCountries(), inventoryList());
}

TEST(EngineDataFetcherTest, ProtocolFilterKeepsOfferingCountriesOnce) {
    // Germany lists the protocol twice and must still appear once. France offers another protocol,
    // and Poland has no protocol list at all, which counts as not offering it.
    auto twice = inventoryCountry("DE", "Germany", std::nullopt, {"IPSEC", "TCP", "IPSEC"});
    auto other = inventoryCountry("FR", "France", std::nullopt, {"WireGuard"});
    auto none = inventoryCountry("PL", "Poland", std::nullopt);
    none.protocols.reset();
    auto kept = EngineDataFetcher::filterCountries({twice, other, none}, "IPSEC");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code, "DE");
}

TEST(EngineDataFetcherTest, LoadBuildsTheCacheThenTheFreshListOnceDebounced) {
    FetcherFixture f;
    std::vector<std::vector<ServerPtr>> builds;
    std::vector<std::optional<Error>> finishes;
    auto keep = [&](Result<std::vector<ServerPtr>> result) { builds.push_back(result.value()); };
    auto finished = [&](const std::optional<Error>& error) { finishes.push_back(error); };

    // Nothing cached and the SDK fails: nothing is built, the load still finishes, once.
    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
    f.fetcher->loadCountries({}, keep, finished);
    // The failure goes to the finish callback alone. The build callback must not see it, since it
    // takes the value without asking whether there is one.
    EXPECT_TRUE(builds.empty());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0]->code, 5000);

    // The SDK answers at once, so its build runs first and the older cache is not built.
    f.inventory->error.reset();
    f.inventory->list = inventoryList();
    f.fetcher->loadCountries({inventoryCountry("XX", "Old", std::nullopt)}, keep, finished);
    // The clock stands still, so the cached list falls inside the second opened by the fresh build
    // and is dropped. The country "XX" therefore never shows up, and the cache ends with the three
    // fresh countries.
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(ids(builds[0]), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(f.fetcher->cachedCountries().size(), 3u);
    EXPECT_EQ(finishes.size(), 2u);
}

// With a worker the cached inventory is read, built and stored there, not on the caller's
// thread; the load then finishes as without one.
TEST(EngineDataFetcherTest, AWorkerReadsAndBuildsTheCachedListOffTheCallersThread) {
    FetcherFixture f;
    auto worker = std::make_shared<platform::SerialQueue>("catalogue.test");
    // The fixture's own fetcher has no worker, so a second one is made over the same stores,
    // inventory and clock.
    auto fetcher = std::make_shared<EngineDataFetcher>(f.store, f.tracker, f.inventory,
                                                       f.stores.bundle, f.clock, worker);
    fetcher->cacheCountries(inventoryList());
    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};  // only the cache is built

    std::vector<Strings> builds;
    std::vector<std::thread::id> builtOn;
    std::vector<std::optional<Error>> finishes;
    fetcher->loadCachedCountries(
        [&](Result<std::vector<ServerPtr>> result) {
            builds.push_back(ids(result.value()));
            builtOn.push_back(std::this_thread::get_id());
        },
        [&](const std::optional<Error>& error) { finishes.push_back(error); });
    // The queue runs its tasks in order, so an empty task that has finished means the earlier ones
    // have too. Without this wait the checks would race with callbacks that write to these locals.
    worker->sync([] {});

    ASSERT_EQ(builds, (std::vector<Strings>{{"DE", "FR", "PL"}}));
    // Both lists grow together in the callback, so the check of the builds above also guarantees
    // that this first entry exists.
    EXPECT_NE(builtOn[0], std::this_thread::get_id());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0]->code, 5000);
    EXPECT_EQ(ids(core::decodedArray<Server>(*f.stores.defaults, f.preferences->key("countries"))
                      .value_or(std::vector<Server>{})),
              (Strings{"DE", "FR", "PL"}));
}

TEST(EngineDataFetcherTest, FreshListWithinASecondOfTheCachedBuildIsOnlyCached) {
    FetcherFixture f;
    // Holds the inventory's reply until the test asks for it, which leaves room to move the clock
    // between the cached build and the fresh list.
    f.inventory->deferred = true;
    f.inventory->list = inventoryList();
    std::vector<std::vector<ServerPtr>> builds;
    int finishes = 0;
    auto keep = [&](Result<std::vector<ServerPtr>> result) { builds.push_back(result.value()); };
    auto finished = [&](const std::optional<Error>& error) {
        EXPECT_FALSE(error);
        ++finishes;
    };

    // A direct build a moment ago does not drop this load's cached build.
    f.fetcher->buildLocationLists(inventoryList(), {});
    f.fetcher->loadCountries({inventoryCountry("DE", "Old Germany", std::nullopt)}, keep, finished);
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0][0]->name, "Old Germany");
    f.clock->advance(std::chrono::milliseconds(500));
    // The reply comes 500 ms after the cached build, so the fresh list goes into the cache without
    // being built. The load still finishes without an error, so finishing does not mean that the
    // fresh list was shown.
    f.inventory->answer();
    EXPECT_EQ(builds.size(), 1u);
    EXPECT_EQ(f.fetcher->cachedCountries().size(), 3u);
    EXPECT_EQ(finishes, 1);

    // 1.5 seconds later the fresh list is built too.
    f.fetcher->loadCountries({inventoryCountry("DE", "Old Germany", std::nullopt)}, keep, finished);
    f.clock->advance(std::chrono::milliseconds(1500));
    f.inventory->answer();
    // The count goes from 1 to 3. The second load builds its cached list although the previous
    // cached build was just 500 ms earlier, and the fresh list follows 1500 ms after that.
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(ids(builds[2]), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(finishes, 2);

    // An empty cache waits for the fresh list, however soon it comes.
    f.fetcher->loadCountries({}, keep, finished);
    EXPECT_EQ(builds.size(), 3u);
    f.inventory->answer();
    // The clock has not moved since the last fresh build, yet this list is built: the one-second
    // window of an earlier load does not carry over.
    ASSERT_EQ(builds.size(), 4u);
    EXPECT_EQ(builds[3].size(), 3u);
}

TEST(EngineDataFetcherTest, ConnectingToACountryDialsThatCountryOrFails) {
    FetcherFixture f;
    auto engine = std::make_shared<FakeEngine>();
    std::vector<std::optional<Error>> answers;
    auto keep = [&](const std::optional<Error>& error) { answers.push_back(error); };
    Server poland("PL", "Poland", ServerType::Country, "PL");

    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
    // The load's own error is handed to the caller, and nothing is dialled.
    f.fetcher->connectCountry(poland, engine, {}, true, keep);  // empty cache, load fails
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->code, 5000);

    f.inventory->error.reset();
    f.inventory->list = inventoryList();
    f.fetcher->connectCountry(poland, engine, {}, true, keep);  // loads, then dials Poland
    ASSERT_EQ(engine->dials.size(), 1u);
    EXPECT_EQ(engine->dials[0].properties.country()->code, "PL");
    EXPECT_EQ(engine->dials[0].via, core::ConnectVia::Country);
    EXPECT_TRUE(engine->dials[0].refuse);
    EXPECT_TRUE(engine->dials[0].properties.protocol);  // preferences applied

    Server spain("ES", "Spain", ServerType::Country, "ES");
    f.fetcher->connectCountry(spain, engine, {}, false, keep);
    // The answers are, in order, the failed load, the successful dial to Poland with no error, and
    // Spain, which the loaded inventory does not hold. Spain must not add a dial.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[1]);
    ASSERT_TRUE(answers[2]);
    EXPECT_EQ(answers[2]->code, EngineDataFetcher::kLocationNotInInventory);
    EXPECT_EQ(engine->dials.size(), 1u);
}

TEST(EngineDataFetcherTest, ConnectingToACityPicksTheFirstCachedMatch) {
    FetcherFixture f;
    auto engine = std::make_shared<FakeEngine>();
    f.fetcher->cacheCountries(
        {inventoryCountry("FR", "France", std::nullopt),
         inventoryCountry("DE", "Germany", std::vector{cityWithCenter(1234, "A", "DE")}),
         inventoryCountry("PL", "Poland", std::vector{cityWithCenter(1234, "B", "PL")})});
    auto ignore = [](const std::optional<Error>&) {};
    f.fetcher->connectCity(Server("1234", "x", ServerType::City, "PL"), engine, {}, true, ignore);
    f.fetcher->connectCity(Server("77", "Seven", ServerType::City, "PL"), engine, {}, true, ignore);
    f.fetcher->connectCity(Server("abc", "Letters", ServerType::City, "PL"), engine, {}, true,
                           ignore);
    ASSERT_EQ(engine->dials.size(), 3u);
    // The request names Poland, but the city in Germany wins: the id decides, and the first match
    // in cache order is taken.
    EXPECT_EQ(engine->dials[0].properties.city()->countryCode, "DE");
    // Nothing cached has this id, so the dialled city is made from the server's own id and name. A
    // city missing from the cache is still dialled, unlike a missing country, which fails.
    EXPECT_EQ(engine->dials[1].properties.city()->id, 77);
    EXPECT_EQ(engine->dials[1].properties.city()->name, "Seven");
    // An id that is not a number becomes 0 and is dialled as well.
    EXPECT_EQ(engine->dials[2].properties.city()->id, 0);
    EXPECT_EQ(engine->dials[2].via, core::ConnectVia::City);
}

TEST(EngineDataFetcherTest, LocationRecordsTurnBackIntoSdkRecords) {
    auto without = std::make_shared<Server>("DE", "Germany", ServerType::Country, "DE");
    auto empty = std::make_shared<Server>("FR", "France", ServerType::Country, "FR");
    empty->dataCenters = std::vector<DataCenter>{};
    auto countries = EngineDataFetcher::sdkCountryRecords({without, empty});
    // No list of data centres stays no list, and an empty one stays empty.
    EXPECT_FALSE(countries[0].dataCenters);
    ASSERT_TRUE(countries[1].dataCenters);
    EXPECT_TRUE(countries[1].dataCenters->empty());

    auto cities = EngineDataFetcher::sdkCityRecords(
        {std::make_shared<Server>("-12", "a", ServerType::City, "DE"),
         std::make_shared<Server>("1x", "b", ServerType::City, "DE"),
         std::make_shared<Server>("99999999999999999999", "c", ServerType::City, "DE")});
    // Just "-12" is a whole number in range. "1x" has trailing text and the twenty-digit id does
    // not fit in 64 bits, so both are left out. The result can be shorter than the input, and
    // positions in the two need not agree.
    ASSERT_EQ(cities.size(), 1u);
    EXPECT_EQ(cities[0].id, -12);
    EXPECT_EQ(cities[0].countryCode, "DE");
}

TEST(EngineDataFetcherTest, DedicatedServerFindsItsCountryOrFailsOnce) {
    FetcherFixture f;
    f.inventory->list = inventoryList();
    std::vector<Result<sdk::Country>> answers;
    auto keep = [&](Result<sdk::Country> result) { answers.push_back(result); };
    f.fetcher->saveDedicatedServer(Server("FR", "host", ServerType::DedicatedIp, "FR"), keep);
    f.fetcher->saveDedicatedServer(Server("ES", "host", ServerType::DedicatedIp, "ES"), keep);
    ASSERT_EQ(answers.size(), 2u);
    // The record comes from the inventory, found by country code: it is called "France", not
    // "host" like the server that was passed in.
    EXPECT_EQ(answers[0].value().name, "France");
    EXPECT_EQ(answers[1].error().code, EngineDataFetcher::kLocationNotInInventory);
}

}  // namespace
}  // namespace qox::catalogue
