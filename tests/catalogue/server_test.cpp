/*
 * Pins how servers and their smaller companion records pass to and from JSON: which members may be
 * missing and what they then become, which are never written, and which values make the whole read
 * throw. Most tests start from one small valid record and add, replace or erase a member. Round
 * trips go through dumped text, so they cover what storage would really hold. Access to fields by
 * key name is checked as well.
 */
#include "catalogue/server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qox::catalogue {
namespace {

using Json = nlohmann::json;

// Leaves out the optional members, so a test can add just the one it is about.
Json storedRecord() {
    return Json::parse(R"({"id": "DE", "ip": "", "host": "", "type": 0, "code": "DE",
                           "name": "Germany", "latency": 12, "favorite": true})");
}

TEST(ServerTest, MissingOptionalMembersTakeTheirStoredDefaults) {
    auto server = storedRecord().get<Server>();
    EXPECT_EQ(server.id, "DE");
    EXPECT_EQ(server.latency, 12);
    EXPECT_TRUE(server.favorite);
    EXPECT_TRUE(server.isVirtual);  // records stored without the flag count as virtual
    EXPECT_FALSE(server.p2p);
    EXPECT_FALSE(server.isStreaming);
    EXPECT_FALSE(server.quantumResistant);
    EXPECT_EQ(server.priority, 0);
    EXPECT_FALSE(server.shortcut);
    EXPECT_FALSE(server.protocols);

    auto json = storedRecord();
    json["is_virtual"] = false;
    EXPECT_FALSE(json.get<Server>().isVirtual);
    // A server built in code starts as not virtual, the opposite of a stored record that lacks the
    // flag.
    EXPECT_FALSE(Server("1", "Berlin", ServerType::City, "DE").isVirtual);
}

TEST(ServerTest, RoundTripKeepsStoredFieldsAndDropsMemoryOnlyOnes) {
    Server server("DE", "Germany", ServerType::Country, "DE");
    server.protocols = {VPNProtocol::WireGuard, VPNProtocol::IPSec};
    // The three lists are filled so that their absence from the JSON shows they were dropped, not
    // merely empty.
    server.servers = std::vector{std::make_shared<Server>("7", "Berlin", ServerType::City, "DE")};
    server.hosts = std::vector{DedicatedIPHost{"dns", "udp", "t", "443"}};
    server.dataCenters = std::vector{DataCenter{1, 0, "1.2.3.4", std::nullopt}};
    server.priority = 9;
    server.p2p = true;

    Json json = server;
    // Compared as text because the unmeasured value is the largest 64-bit integer, which a
    // floating-point number could not hold exactly.
    EXPECT_EQ(json.at("latency").dump(), "9223372036854775807");
    // Protocols are stored as numbers in the order given, not sorted.
    EXPECT_EQ(json.at("protocols"), Json::parse("[4, 0]"));
    EXPECT_FALSE(json.contains("shortcut"));
    EXPECT_FALSE(json.contains("servers") || json.contains("hosts") ||
                 json.contains("dataCenters"));

    auto back = Json::parse(json.dump()).get<Server>();
    EXPECT_EQ(back.latency, Server::kUnmeasuredLatency);
    EXPECT_EQ(back.protocols, server.protocols);
    EXPECT_EQ(back.priority, 9);
    EXPECT_TRUE(back.p2p);
    // This works only if false is written out, since a missing flag would read back as true.
    EXPECT_FALSE(back.isVirtual);
    EXPECT_FALSE(back.servers || back.hosts || back.dataCenters);
}

TEST(ServerTest, DamagedRecordsAreRejectedWhole) {
    // Values are not converted to fit: the library by itself would cut 1.5 down to 1, so refusing
    // it takes a check of its own. Numbers outside the known types and protocols fail, and so does
    // a colour with parts missing.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"type", 5},
        {"type", "0"},
        {"protocols", Json::parse("[7]")},
        {"latency", true},
        {"favorite", 1},
        {"latency", 1.5},
        {"name", nullptr},
        {"p2p", "yes"},
        {"shortcut", Json{{"type", "Folder"}}},
        {"shortcut", Json{{"color", {{"red", 0.1}, {"green", 0.2}}}}},
    };
    for (const auto& [key, value] : cases) {
        // A fresh copy for each row, so only one member is wrong at a time.
        auto json = storedRecord();
        json[key] = value;
        EXPECT_THROW(json.get<Server>(), Json::exception) << key << " = " << value;
    }
    auto json = storedRecord();
    // An empty ip is accepted in the base record, but a missing one is not.
    json.erase("ip");
    EXPECT_THROW(json.get<Server>(), Json::exception);
    json = storedRecord();
    json["type"] = 3;
    EXPECT_EQ(json.get<Server>().type, ServerType::DedicatedIp);
}

TEST(ServerTest, ShortcutFillsTypeAndAPaletteColourOnce) {
    auto json = storedRecord();
    json["shortcut"] = {{"url", "https://example.test"}, {"id", 3}};
    auto server = json.get<Server>();
    ASSERT_TRUE(server.shortcut);
    EXPECT_EQ(server.shortcut->type, Shortcut::Type::Country);
    const auto& palette = Shortcut::palette();
    // Only membership of the palette is checked, because the test cannot name the colour that was
    // filled in.
    EXPECT_NE(std::find(palette.begin(), palette.end(), server.shortcut->color), palette.end());

    Json stored = server;
    EXPECT_EQ(stored.at("shortcut").at("type"), "Country");
    // An unset member is left out of the stored shortcut, not written as null.
    EXPECT_FALSE(stored.at("shortcut").contains("consent"));
    auto again = Json::parse(stored.dump()).get<Server>();
    // The filled-in colour is stored with the record, so the second read finds it and does not
    // choose again.
    EXPECT_EQ(again.shortcut->color, server.shortcut->color);
}

TEST(ServerTest, KeyAccessCoversTheSevenBoundNames) {
    Server server("PL", "Polska", ServerType::Country, "PL");
    for (auto key : Server::keyNames()) {
        EXPECT_TRUE(server.valueForKey(key)) << key;
    }
    EXPECT_FALSE(server.valueForKey("id"));
    EXPECT_TRUE(server.setValueForKey("p2p", true));
    EXPECT_TRUE(server.p2p);
    // The value must have the field's own type: the text "5" is refused and not parsed, while the
    // 64-bit integer 5 is taken.
    EXPECT_FALSE(server.setValueForKey("latency", std::string("5")));
    EXPECT_TRUE(server.setValueForKey("latency", std::int64_t{5}));
    EXPECT_EQ(server.latency, 5);
}

TEST(ServerTest, DataCentreAndCountriesFileEntries) {
    DataCenter center = Json::parse(R"({"id": 4, "latency": 0})").get<DataCenter>();
    // A latency of 0 is a real value and is written, while the members that were never set stay
    // out.
    EXPECT_EQ(Json(center), Json::parse(R"({"id": 4, "latency": 0})"));
    EXPECT_THROW(Json::parse(R"({"id": 4})").get<DataCenter>(), Json::exception);

    // Priority and is_p2p are both required; the other two stay unset when absent, so "not stated"
    // differs from false.
    auto entry = Json::parse(R"({"priority": 5, "is_p2p": true})").get<LocalJsonCountry>();
    EXPECT_EQ(entry, (LocalJsonCountry{5, true, std::nullopt, std::nullopt}));
    EXPECT_THROW(Json::parse(R"({"priority": 5})").get<LocalJsonCountry>(), Json::exception);
}

}  // namespace
}  // namespace qox::catalogue
