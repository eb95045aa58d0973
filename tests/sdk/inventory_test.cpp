/*
 * Checks how country records turn into JSON and back, which errors malformed input gives, and
 * whether generated inventories have the expected size. The record tests compare hand-built values
 * with literal JSON, so a renamed key or a changed default shows up as a difference. The generator
 * test sends generated JSON through the SDK's own parser and counts what comes out, so it covers
 * both sides together.
 */
#include "sdk/inventory.h"

#include "provider/inventory_generator.h"
#include "sdk/sdk_errors.h"

#include <gtest/gtest.h>

#include <set>

namespace qox::sdk {
namespace {

TEST(InventoryRecordsTest, CountryCodingIsStableAndRoundTrips) {
    Country country;
    country.code = "DE";
    country.name = "Germany";
    country.latency = 42;
    country.protocols = std::vector<ProtocolRecord>{ProtocolRecord("WireGuard")};
    City berlin;
    berlin.id = 7;
    berlin.name = "Berlin";
    berlin.countryCode = "DE";
    // The last member stays empty and has no key in the expected JSON. The city's latency is not
    // set either, yet it is expected as 0.
    berlin.dataCenters = std::vector<DataCenter>{{11, "198.18.0.11", 5, "de-ber-1.test", {}}};
    country.cities = std::vector<City>{berlin};

    // The catalogue caches this text: these names must never change.
    const auto expected = nlohmann::json::parse(R"({
        "code": "DE", "name": "Germany", "is_virtual": false, "latency": 42,
        "protocols": [{"protocol": "WireGuard"}],
        "cities": [{"id": 7, "name": "Berlin", "country_code": "DE", "latency": 0,
                    "data_centers": [{"id": 11, "ip": "198.18.0.11", "latency": 5,
                                      "host_name": "de-ber-1.test"}]}]})");
    // Both directions are checked against the same literal, not against each other, so matching
    // mistakes in the encoder and the decoder cannot cancel out.
    EXPECT_EQ(toJson(country), expected);
    EXPECT_EQ(countryFromJson(expected).value(), country);

    // Absent stays absent; an empty list stays an empty list.
    Country empty;
    empty.dataCenters = std::vector<DataCenter>{};
    const auto decoded = countryFromJson(toJson(empty)).value();
    EXPECT_FALSE(decoded.code);
    EXPECT_FALSE(decoded.cities);
    ASSERT_TRUE(decoded.dataCenters);
    EXPECT_TRUE(decoded.dataCenters->empty());
    // Fields added by later versions are ignored.
    EXPECT_TRUE(countryFromJson({{"code", "FR"}, {"added_later", 1}}).ok());
}

TEST(InventoryRecordsTest, MalformedRecordsAreErrorsNamingTheField) {
    // The second column is a text that the error description must contain. For a nested fault it
    // is the inner key: a bad id inside cities must be reported as "id". The port 70000 is a
    // number but lies above 65535, the highest port, so the range is checked as well as the type.
    const struct {
        const char* json;
        const char* field;
    } cases[] = {
        {R"({"code": 5})", "code"},
        {R"({"cities": {}})", "cities"},
        {R"({"cities": [{"id": "seven"}]})", "id"},
        {R"({"data_centers": [{"id": 1, "port": 70000}]})", "port"},
        {R"({"is_virtual": "yes"})", "is_virtual"},
        {R"([1, 2])", "not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto decoded = countryFromJson(nlohmann::json::parse(c.json));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().code, sdk_error::kInventoryUnavailable);
        EXPECT_NE(decoded.error().localizedDescription.find(c.field), std::string::npos)
            << decoded.error().localizedDescription;
    }
    // Text that is not JSON must come back as an error result, not as an exception. Valid JSON
    // that holds only a version is refused too.
    EXPECT_FALSE(Inventory::fromJsonText("{not json").ok());
    EXPECT_FALSE(Inventory::fromJsonText(R"({"version": 1})").ok());
}

TEST(InventoryGeneratorTest, ShapesHaveTheAdvertisedSizesAndUniqueServers) {
    const struct {
        provider::InventoryShape shape;
        // Totals over the whole inventory, not per parent: 20000 servers in 2000 cities make 10
        // per city on average.
        std::size_t countries, cities, servers;
    } cases[] = {
        {provider::InventoryShape::realistic(), 90, 400, 1200},
        {provider::InventoryShape::large(), 100, 2000, 20000},
    };
    for (const auto& c : cases) {
        auto inventory = Inventory::fromJson(provider::generateInventory(c.shape, 3));
        ASSERT_TRUE(inventory.ok()) << inventory.error().localizedDescription;
        std::size_t cities = 0;
        // Sets drop duplicates, so their sizes reach the expected totals only if the values are
        // unique. One repeated id among 1200 servers would leave 1199.
        std::set<long> ids;
        std::set<std::string> ips;
        std::set<std::string> codes;
        for (const auto& country : inventory.value().countries()) {
            // The code, cities, data centres and addresses are optional fields; this walk relies
            // on the generator setting them all.
            codes.insert(*country.code);
            for (const auto& city : *country.cities) {
                ++cities;
                EXPECT_EQ(city.countryCode, country.code);
                for (const auto& dc : *city.dataCenters) {
                    ids.insert(dc.id);
                    ips.insert(*dc.ip);
                }
            }
        }
        EXPECT_EQ(inventory.value().countries().size(), c.countries);
        EXPECT_EQ(codes.size(), c.countries);
        EXPECT_EQ(cities, c.cities);
        EXPECT_EQ(ids.size(), c.servers);
        EXPECT_EQ(ips.size(), c.servers);
    }
    // The same seed gives the same inventory.
    EXPECT_EQ(provider::generateInventory({}, 9), provider::generateInventory({}, 9));
}

}  // namespace
}  // namespace qox::sdk
