#include "catalogue/engine_data_fetcher.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::ids;
using Strings = std::vector<std::string>;

class FakeInventory : public InventorySource {
  public:
    void countries(CountriesSuccess success, Failure failure) override {
        if (error) {
            failure(*error);
        } else {
            success(list);
        }
    }
    int status() const override { return 3; }

    std::optional<std::vector<sdk::Country>> list;
    std::optional<Error> error;
};

sdk::Country sdkCountry(const std::string& code, const std::string& name,
                        std::optional<std::vector<sdk::City>> cities) {
    sdk::Country country;
    country.code = code;
    country.name = name;
    country.cities = std::move(cities);
    return country;
}

sdk::City sdkCity(long id, const std::string& name, const std::string& code) {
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
        std::ofstream(stores.folder + "/countries.json")
            << R"({"DE": {"priority": 5, "is_p2p": true}})";
    }
    std::shared_ptr<FakeInventory> inventory = std::make_shared<FakeInventory>();
    std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
    std::shared_ptr<FavoritesStore> store =
        std::make_shared<FavoritesStore>(preferences, appPreferences, tracker, lock, stores.center);
    EngineDataFetcher fetcher{store, tracker, inventory, stores.bundle, clock};
};

std::vector<sdk::Country> inventoryList() {
    return {sdkCountry("DE", "Germany", std::vector{sdkCity(123, "Berlin", "DE")}),
            sdkCountry("FR", "France", std::nullopt), sdkCountry("PL", "Poland", {{}})};
}

TEST(EngineDataFetcherTest, BuildsRecordsFromTheInventoryAndTheCountriesFile) {
    FetcherFixture f;
    Server favorite("123", "Old name", ServerType::City, "DE");
    f.preferences->setFavorites(std::vector{favorite});
    Server recommended("123", "Berlin", ServerType::City, "DE");
    recommended.priority = 7;
    f.appPreferences->setRecommendedServer(std::optional(recommended));
    f.stores.posts.clear();

    std::vector<ServerPtr> built;
    int completions = 0;
    f.fetcher.buildLocationLists(inventoryList(), [&](Result<std::vector<ServerPtr>> result) {
        ++completions;
        built = result.value();
    });
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(ids(built), (Strings{"DE", "FR", "PL"}));
    EXPECT_EQ(built[0]->priority, 5);
    EXPECT_TRUE(built[0]->p2p);
    EXPECT_FALSE(built[0]->isStreaming);
    EXPECT_EQ(built[1]->priority, 0);
    EXPECT_FALSE(built[1]->servers);
    ASSERT_TRUE(built[2]->servers);
    EXPECT_TRUE(built[2]->servers->empty());
    const auto& berlin = *built[0]->servers->at(0);
    EXPECT_EQ(berlin.id, "123");
    EXPECT_EQ(berlin.code, "DE");
    EXPECT_TRUE(berlin.favorite);
    EXPECT_FALSE(berlin.p2p);
    EXPECT_EQ(berlin.latency, Server::kUnmeasuredLatency);
    EXPECT_EQ(berlin.dataCenters->at(0).id, 9);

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
    f.fetcher.buildLocationLists(inventoryList(), count);
    f.clock->advance(std::chrono::milliseconds(500));
    f.fetcher.buildLocationLists({}, count);
    EXPECT_EQ(completions, 1);
    f.clock->advance(std::chrono::milliseconds(1000));
    f.fetcher.buildLocationLists({}, count);
    EXPECT_EQ(completions, 2);
}

TEST(EngineDataFetcherTest, FetchCompletesOnceWithTheListOrTheError) {
    FetcherFixture f;
    std::vector<Result<std::vector<sdk::Country>>> answers;
    auto keep = [&](Result<std::vector<sdk::Country>> result) { answers.push_back(result); };
    f.fetcher.fetchCountries(keep);  // the SDK gave no list
    f.inventory->error = Error{"SDK", 5000, "unreachable", {}};
    f.fetcher.fetchCountries(keep);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ok() && answers[0].value().empty());
    ASSERT_FALSE(answers[1].ok());
    EXPECT_EQ(answers[1].error().code, 5000);
}

TEST(EngineDataFetcherTest, CountryCacheRoundTripsInTheSdkCoding) {
    FetcherFixture f;
    EXPECT_TRUE(f.fetcher.cachedCountries().empty());
    f.fetcher.cacheCountries(inventoryList());
    EXPECT_EQ(f.fetcher.cachedCountries(), inventoryList());
}

}  // namespace
}  // namespace qox::catalogue
