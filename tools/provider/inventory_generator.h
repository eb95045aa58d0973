#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace qox::provider {

// Server inventories for the SDK stand-in, in the SDK's inventory coding
// ({"version": 1, "countries": [...]}). Deterministic for a seed. Server addresses lie in
// 198.18.0.0/15 (benchmarking space, never routed) and host names under .test.
struct InventoryShape {
    int countries = 90;
    int cities = 400;          // spread over the countries, at least one each
    int serversPerCity = 3;    // data centres per city
    int virtualEveryNth = 12;  // every nth country is a virtual location (0: none)

    // About 90 countries and 400 cities with real country names.
    static InventoryShape realistic() { return {}; }
    // 100 countries, 2,000 cities, 20,000 servers: for benchmarks.
    static InventoryShape large() { return {100, 2000, 10, 12}; }
};

nlohmann::json generateInventory(const InventoryShape& shape, std::uint32_t seed = 1);

}  // namespace qox::provider
