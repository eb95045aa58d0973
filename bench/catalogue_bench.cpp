// The catalogue over the large inventory (100 countries, 2,000 cities): building the location
// records from the inventory text should cost at most twice parsing the JSON alone; one
// search keystroke over 2,000 cities at most 1 ms; each sort order at most 2 ms.
#include "catalogue/location_list_builder.h"
#include "catalogue/location_search_filter.h"
#include "catalogue/server_sort.h"
#include "core/app_preferences.h"
#include "platform/memory_keychain.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

using namespace qox;

// The text is generated on the first call and kept until exit, so the parse-only and build
// benchmarks read exactly the same input.
const std::string& largeInventoryText() {
    static const std::string text =
        provider::generateInventory(provider::InventoryShape::large()).dump();
    return text;
}

// Stores in a temp file; the builds below write nothing (no recommended location).
struct Stores {
    // The process id in the file name keeps two bench processes running at once from sharing a
    // defaults file.
    Stores()
        : path(std::filesystem::temp_directory_path() /
               ("qox-catalogue-bench-" + std::to_string(::getpid()) + ".json")),
          defaults(std::make_shared<platform::UserDefaults>(path.string())),
          appPreferences(defaults, std::make_shared<platform::MemoryKeychain>("AppPreferences"),
                         center, nullptr) {}
    ~Stores() {
        // The error_code overload does not throw, which a destructor must not do, and a file that
        // was never created is no error.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Declaration order matters: defaults is built from path, and appPreferences from defaults and
    // center, so those must come first.
    std::filesystem::path path;
    platform::NotificationCenter center;
    std::shared_ptr<platform::UserDefaults> defaults;
    core::AppPreferences appPreferences;
};

std::vector<catalogue::ServerPtr> largeCatalogue() {
    // Static, so later calls reuse it and it outlives the records returned to the caller.
    static Stores stores;
    auto inventory = sdk::Inventory::fromJsonText(largeInventoryText());
    catalogue::LocationListBuilder builder(stores.appPreferences, stores.center);
    std::optional<catalogue::Server> recommended;
    return builder.buildServers(inventory.value().countries(), {}, recommended, {});
}

// Flattens the countries into one list of cities, in catalogue order. A country whose optional
// server list is empty adds nothing, because value_or then supplies an empty vector.
std::vector<catalogue::ServerPtr> largeCityList() {
    std::vector<catalogue::ServerPtr> cities;
    for (const auto& country : largeCatalogue()) {
        for (const auto& city : country->servers.value_or(std::vector<catalogue::ServerPtr>{})) {
            cities.push_back(city);
        }
    }
    return cities;
}

// The baseline for the build benchmark: parsing into a JSON document, with no records made from
// it.
void BM_ParseInventoryJsonOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto document = nlohmann::json::parse(largeInventoryText());
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ParseInventoryJsonOnly)->Unit(benchmark::kMillisecond);

void BM_BuildCatalogueFromInventoryText(benchmark::State& state) {
    Stores stores;
    for (auto _ : state) {
        // Parsing is timed together with the build, so the result compares directly with the
        // parse-only figure; creating the stores stays outside the loop.
        auto inventory = sdk::Inventory::fromJsonText(largeInventoryText());
        catalogue::LocationListBuilder builder(stores.appPreferences, stores.center);
        std::optional<catalogue::Server> recommended;
        auto built = builder.buildServers(inventory.value().countries(), {}, recommended, {});
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_BuildCatalogueFromInventoryText)->Unit(benchmark::kMillisecond);

// Typing "wlochy" one letter at a time over 2,000 cities, with the P2P filter on.
void BM_SearchAsYouTypeKeystroke(benchmark::State& state) {
    const std::optional<std::vector<catalogue::ServerPtr>> cities = largeCityList();
    auto filters = catalogue::LocationSearchFilter::defaultFilters();
    // Argument 0 runs with the first default filter off, argument 1 with it on.
    filters[0].status = state.range(0) != 0;
    const std::string word = "wlochy";
    std::size_t length = 0;
    for (auto _ : state) {
        // Cycles through the prefix lengths 1 to 6: from 0 it gives 0 % 6 + 1 = 1, and from 6 it
        // gives 6 % 6 + 1 = 1 again. The reported time is therefore an average over short
        // prefixes, which can match many cities, and longer ones.
        length = length % word.size() + 1;
        auto outcome = catalogue::LocationSearchFilter::filterContent(
            word.substr(0, length), false, std::nullopt, cities, filters);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_SearchAsYouTypeKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SortOrder(benchmark::State& state) {
    // Const, so each iteration sorts from the same catalogue order and not from an already sorted
    // list.
    const auto cities = largeCityList();
    const auto order = static_cast<catalogue::ServerSortOrder>(state.range(0));
    catalogue::SortFlags flags;
    for (auto _ : state) {
        auto sorted = catalogue::ServerSort::sortServers(cities, order, flags);
        benchmark::DoNotOptimize(sorted);
    }
}
// Both ends are included, giving the orders 0, 1 and 2. The argument is cast straight to
// ServerSortOrder, so the range must stay within that enum's values.
BENCHMARK(BM_SortOrder)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
