/*
 * Runs the inventory source against a file-backed SDK holding a generated inventory of 90
 * countries. The first test goes the whole way through the fetcher: fetch, filter by protocol,
 * then build location lists that draw on the countries file. The second calls the source directly,
 * before and after its manager exists. Fetched inventories come through a callback, so promises
 * with a time limit carry them back to the test.
 */
#include "catalogue/sdk_inventory_source.h"
#include "catalogue_test_support.h"
#include "provider/inventory_generator.h"
#include "sdk/sdk_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;

TEST(SdkInventorySourceTest, BuildsTheStandInInventoryWithTheShippedCountriesFile) {
    CatalogueFixture f;
    std::ifstream shipped(std::string(QOX_RESOURCES_DIR) + "/countries.json");
    // The copy has to be in place before the lists are built, because the priority checks below
    // depend on its entries.
    std::ofstream(f.stores.folder + "/countries.json") << shipped.rdbuf();
    const std::string inventoryPath = f.stores.folder + "/inventory.json";
    // The temporary stream closes at the end of the statement, so the whole inventory is on disk
    // before the backend is given its path.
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
    // Checked before get(), which would otherwise block for good if the callback never came.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto countries = answer.get();
    ASSERT_TRUE(countries.ok()) << countries.error().localizedDescription;
    ASSERT_EQ(countries.value().size(), 90u);

    std::vector<ServerPtr> built;
    // The result is read right after this call, so the test relies on the callback having run
    // before the call returns.
    fetcher->buildLocationLists(
        EngineDataFetcher::filterCountries(countries.value(), "IPSEC"),
        [&built](Result<std::vector<ServerPtr>> result) { built = result.value(); });
    ASSERT_EQ(built.size(), 90u);
    std::size_t cities = 0;
    for (const auto& country : built) {
        // A new Server has priority 0, so a value above it shows that the country was matched to
        // an entry.
        EXPECT_GT(country->priority, 0) << country->id << " has no entry in the countries file";
        ASSERT_TRUE(country->servers);
        cities += country->servers->size();
    }
    // The total is taken over all the countries, so a city lost from any one of them is noticed.
    EXPECT_EQ(cities, 400u);
    manager.reset();
}

// A source made before the SDK's manager exists answers with an error until then, and with the
// manager's inventory from then on.
TEST(SdkInventorySourceTest, FindsAManagerSetUpAfterItWasMade) {
    CatalogueFixture f;
    const std::string inventoryPath = f.stores.folder + "/inventory.json";
    std::ofstream(inventoryPath) << provider::generateInventory({}, 3).dump();
    std::shared_ptr<sdk::ConnectionManager> manager;
    // The source is given a function, not a manager. The lambda refers to the variable itself, so
    // a manager assigned later is seen at the next call. The variable is declared first and so
    // outlives the source.
    SdkInventorySource source([&manager] { return manager; });

    std::optional<Error> refused;
    // The refusal must arrive before the call returns, as it is checked at once.
    source.countries([](const auto&) { ADD_FAILURE() << "answered without a manager"; },
                     [&refused](const Error& error) { refused = error; });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, EngineDataFetcher::kNoInventorySource);
    EXPECT_EQ(source.status(), 0);
    std::optional<Error> unmeasured;
    // One callback carries both outcomes here: without a manager the cities are unset and the
    // error is set.
    source.optimizedCities({}, [&unmeasured](const auto& cities, const auto& error) {
        EXPECT_FALSE(cities.has_value());
        unmeasured = error;
    });
    EXPECT_TRUE(unmeasured.has_value());

    // Assigning the variable is all it takes; the same source object is used again below.
    manager = sdk::ConnectionManager::create(
        std::make_shared<sdk::FileSdkBackend>(inventoryPath, sdk::FaultPlan{}),
        sdk::SdkTimings::immediate());
    std::promise<std::size_t> fetched;
    // Both callbacks fulfil the promise, so a failure ends the wait at once with 0, which cannot
    // pass for 90.
    source.countries(
        [&fetched](const std::optional<std::vector<sdk::Country>>& countries) {
            fetched.set_value(countries ? countries->size() : 0);
        },
        [&fetched](const Error&) { fetched.set_value(0); });
    auto answer = fetched.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 90u);
    manager.reset();
}

}  // namespace
}  // namespace qox::catalogue
