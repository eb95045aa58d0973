/*
 * Checks the repair of stored quick connect records whose code holds a city id where a country
 * code belongs. The first two tests take the parts alone: the check that spots such a record, and
 * the lookup that finds its country. The third puts broken copies into recents, favourites, the
 * last connection and the pending recent, runs the repair over them, and compares each field by
 * field. The inventory is passed as a callback, so counting its calls shows when it is read.
 */
#include "catalogue/quick_connect_code_repair.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::city;
using test::country;
using test::sdkCountry;

// What an earlier tray connect stored: the recommended city's id as its code.
Server misnamed(const std::string& id, const std::string& name) {
    return Server(id, name, ServerType::FastestServer, id);
}

// The fields a stored copy keeps, in one comparable text.
std::string held(const Server& server) {
    // Latency and the favourite mark are part of the text, so a repair that rebuilt a record and
    // lost them would show up.
    return server.id + "|" + server.name + "|" + std::to_string(static_cast<int>(server.type)) +
           "|" + server.code + "|" + (server.favorite ? "fav" : "") + "|" +
           std::to_string(server.latency);
}
std::vector<std::string> held(const std::vector<Server>& servers) {
    std::vector<std::string> out;
    for (const auto& server : servers) out.push_back(held(server));
    return out;
}

// City 13 belongs to DE and city 27 to PL. No city has the id 99, which the record named "Gone"
// depends on.
std::vector<sdk::Country> sdkInventory() {
    sdk::City kelmonlan;
    kelmonlan.id = 13;
    kelmonlan.name = "Kelmonlan";
    kelmonlan.countryCode = "DE";
    sdk::City varno;
    varno.id = 27;
    varno.name = "Varno";
    varno.countryCode = "PL";
    return {sdkCountry("DE", "Germany", {kelmonlan}), sdkCountry("PL", "Poland", {varno})};
}

TEST(QuickConnectCodeRepairTest, OnlyAFastestServerNamedByItsOwnNumberIsMisnamed) {
    struct Case {
        Server server;
        bool misnamed;
    };
    // An equal id and code is not enough. DE with code DE is equal too, but a country is rightly
    // named by its own code, and the city row fails on its type. A code of 14 beside the id 13 is
    // not the record's own id either.
    const std::vector<Case> cases = {
        {misnamed("13", "Kelmonlan"), true},
        {Server("13", "Kelmonlan", ServerType::FastestServer, "DE"), false},
        {Server("DE", "Germany", ServerType::FastestServer, "DE"), false},  // a country
        {misnamed("", ""), false},                                          // nothing stored
        {city("13", "Kelmonlan", "13"), false},
        {Server("13", "Kelmonlan", ServerType::FastestServer, "14"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuickConnectCodeRepair::isMisnamed(c.server), c.misnamed)
            << c.server.id << " " << c.server.code;
    }
}

TEST(QuickConnectCodeRepairTest, TheCountryComesFromTheRecommendationThenTheInventory) {
    struct Case {
        const char* what;
        std::optional<Server> recommended;
        std::vector<sdk::Country> inventory;
        std::optional<std::string> code;
    };
    // The recommendation counts only if it is the same city and has a usable code. Varno is
    // another city, and the misnamed one offers just "13" again, so both rows fall through to the
    // inventory and get DE. With no inventory either, the result is unset, not a guess.
    const std::vector<Case> cases = {
        {"the recommended city", city("13", "Kelmonlan", "DE"), {}, "DE"},
        {"the inventory's city", city("27", "Varno", "PL"), sdkInventory(), "DE"},
        {"a recommendation as misnamed", misnamed("13", "Kelmonlan"), sdkInventory(), "DE"},
        {"nowhere", country("PL", "Poland"), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuickConnectCodeRepair::countryCode(misnamed("13", "Kelmonlan"), c.recommended,
                                                      c.inventory),
                  c.code)
            << c.what;
    }
}

// Every stored copy is named again; nothing else of it, nor any other record, changes.
TEST(QuickConnectCodeRepairTest, EveryStoredCopyIsNamedAgainAndNothingElseChanges) {
    CatalogueFixture f;
    Server tray = misnamed("13", "Kelmonlan");
    // Both values differ from what a new Server has, so their loss in a rewrite would be seen.
    tray.favorite = true;
    tray.latency = 41;
    // One record that can be repaired, one that is already right, and one whose city is in no
    // inventory.
    f.preferences->setRecents(std::vector{tray, country("PL", "Poland"), misnamed("99", "Gone")});
    f.preferences->setFavorites(std::vector{tray});
    core::AppPreferences::LastConnection<Server> last;
    last.server = tray;
    // This field lies beside the server in the record and must survive when the server is
    // replaced.
    last.connectVia = core::ConnectVia::SmartConnect;
    f.appPreferences->setLastConnection(std::optional(last));
    f.appPreferences->setServerToAddInRecent(std::optional(tray));

    int reads = 0;
    EXPECT_TRUE(QuickConnectCodeRepair(f.favorites).repair([&] {
        ++reads;
        return sdkInventory();
    }));
    // A single read of the inventory serves all the stored copies.
    EXPECT_EQ(reads, 1);
    // The expected record is the stored one with nothing but its code changed from "13" to "DE".
    Server named = tray;
    named.code = "DE";
    EXPECT_EQ(held(f.favorites.recents()),
              held(std::vector{named, country("PL", "Poland"), misnamed("99", "Gone")}))
        << "an unknown id stays as stored";
    EXPECT_EQ(held(f.favorites.favorites()), held(std::vector{named}));
    const auto repaired = f.appPreferences->lastConnection<Server>();
    ASSERT_TRUE(repaired);
    EXPECT_EQ(held(repaired->server), held(named));
    EXPECT_EQ(repaired->connectVia, core::ConnectVia::SmartConnect);
    const auto pending = f.appPreferences->serverToAddInRecent<Server>();
    ASSERT_TRUE(pending);
    EXPECT_EQ(held(*pending), held(named));

    // A later start rewrites nothing; the record no inventory names is only looked up again.
    f.stores.posts.clear();
    const auto repairAgain = [&] {
        return QuickConnectCodeRepair(f.favorites).repair([&] {
            ++reads;
            return sdkInventory();
        });
    };
    // False means that nothing was rewritten, even though the record with id 99 still counts as
    // misnamed.
    EXPECT_FALSE(repairAgain());
    EXPECT_TRUE(f.stores.posts.empty());
    // With every record named, no inventory is read at all.
    f.preferences->setRecents(std::vector{named});
    // Cleared after the write to recents, so anything that write announced is not taken for the
    // repair's doing.
    f.stores.posts.clear();
    reads = 0;
    EXPECT_FALSE(repairAgain());
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(f.stores.posts.empty());
}

}  // namespace
}  // namespace qox::catalogue
