#include "catalogue/sdk_inventory_source.h"
#include "catalogue_test_support.h"
#include "provider/inventory_generator.h"
#include "sdk/sdk_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;

TEST(SdkInventorySourceTest, BuildsTheStandInInventoryWithTheShippedCountriesFile) {
    CatalogueFixture f;
    std::ifstream shipped(std::string(QOX_RESOURCES_DIR) + "/countries.json");
    std::ofstream(f.stores.folder + "/countries.json") << shipped.rdbuf();
    const std::string inventoryPath = f.stores.folder + "/inventory.json";
    std::ofstream(inventoryPath) << provider::generateInventory({}, 3).dump();

    auto backend = std::make_shared<sdk::FileSdkBackend>(inventoryPath, sdk::FaultPlan{});
    auto manager = sdk::ConnectionManager::create(backend, sdk::SdkTimings::immediate());
    auto store = std::make_shared<FavoritesStore>(f.preferences, f.appPreferences, f.tracker,
                                                  f.lock, f.stores.center);
    auto fetcher = std::make_shared<EngineDataFetcher>(
        store, f.tracker, std::make_shared<SdkInventorySource>(manager), f.stores.bundle,
        std::make_shared<platform::FakeClock>());

    std::promise<Result<std::vector<sdk::Country>>> fetched;
    fetcher->fetchCountries(
        [&fetched](Result<std::vector<sdk::Country>> result) { fetched.set_value(result); });
    auto answer = fetched.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto countries = answer.get();
    ASSERT_TRUE(countries.ok()) << countries.error().localizedDescription;
    ASSERT_EQ(countries.value().size(), 90u);

    std::vector<ServerPtr> built;
    fetcher->buildLocationLists(
        EngineDataFetcher::filterCountries(countries.value(), "IPSEC"),
        [&built](Result<std::vector<ServerPtr>> result) { built = result.value(); });
    ASSERT_EQ(built.size(), 90u);
    std::size_t cities = 0;
    for (const auto& country : built) {
        EXPECT_GT(country->priority, 0) << country->id << " has no entry in the countries file";
        ASSERT_TRUE(country->servers);
        cities += country->servers->size();
    }
    EXPECT_EQ(cities, 400u);
    manager.reset();
}

}  // namespace
}  // namespace qox::catalogue
