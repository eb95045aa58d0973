/*
 * Exercises the countries JSON from text to server records. Decoding yields either a map keyed by
 * country code or an error. The map is then applied along two paths: to newly built countries,
 * which take the priority and the flags, and to stored favourites, whose priority and streaming
 * flag stay as they were. The last test reads the JSON through the bundle and holds it against a
 * generated inventory.
 */
#include "catalogue/countries_file.h"
#include "catalogue_test_support.h"
#include "provider/inventory_generator.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qox::catalogue {
namespace {

using test::CatalogueFixture;
using test::city;
using test::country;

TEST(CountriesFileTest, DecodesAllOrNothing) {
    // Only the priority and is_p2p have to be there: DE leaves out the other two flags, and the
    // unknown key in FR is passed over.
    auto good = CountriesFile::decode(R"({"DE": {"priority": 5, "is_p2p": true},
        "FR": {"priority": 1, "is_p2p": false, "is_quantum_resistant": true,
               "is_streaming": true, "extra": 1}})");
    ASSERT_TRUE(good.ok()) << good.error().localizedDescription;
    EXPECT_EQ(good.value().size(), 2u);

    // Each text breaks one rule: a required key left out beside a sound entry, a priority given as
    // text, an array at the top, no JSON at all, an optional flag of the wrong type.
    for (const char* bad : {R"({"DE": {"priority": 5, "is_p2p": true}, "FR": {"priority": 1}})",
                            R"({"DE": {"priority": "5", "is_p2p": true}})", R"([1])", "not json",
                            R"({"DE": {"priority": 5, "is_p2p": true, "is_streaming": 1}})"}) {
        auto result = CountriesFile::decode(bad);
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_EQ(result.error().domain, CountriesFile::kErrorDomain);
    }
}

TEST(CountriesFileTest, BuiltCountriesTakeEveryValueByExactCode) {
    auto countries = CountriesFile::decode(R"({"DE": {"priority": 5, "is_p2p": true},
        "FR": {"priority": 1, "is_p2p": false, "is_quantum_resistant": true,
               "is_streaming": true}, "pl": {"priority": 9, "is_p2p": true}})")
                         .value();
    Server germany = country("DE", "Germany");
    CountriesFile::applyToCountry(countries, germany);
    EXPECT_EQ(germany.priority, 5);
    EXPECT_TRUE(germany.p2p);
    EXPECT_FALSE(germany.isStreaming || germany.quantumResistant);

    Server france = country("FR", "France");
    CountriesFile::applyToCountry(countries, france);
    EXPECT_TRUE(france.isStreaming && france.quantumResistant);

    Server poland = country("PL", "Poland");
    // Starting from 3 tells a reset from a skip: a country without an entry must end at 0, not
    // keep what it had.
    poland.priority = 3;
    CountriesFile::applyToCountry(countries, poland);  // "pl" is not "PL"
    EXPECT_EQ(poland.priority, 0);
    EXPECT_FALSE(poland.p2p);
}

TEST(CountriesFileTest, StoredFavouritesAndRecentsTakeTheFlags) {
    CatalogueFixture f;
    auto countries = CountriesFile::decode(R"({"FR": {"priority": 1, "is_p2p": true,
        "is_quantum_resistant": true, "is_streaming": true}})")
                         .value();
    Server france = country("FR", "France");
    france.priority = 4;
    Server paris = city("12", "Paris", "FR");
    // Set beforehand so that the pass has something to clear. Paris carries the country code FR,
    // but the lookup goes by its own id, 12.
    paris.p2p = true;
    f.favorites.addFavorite(france, FavoriteVia::Location);
    f.favorites.addFavorite(paris, FavoriteVia::Location);
    f.preferences->setRecents(std::vector{france});
    // Drops the notifications recorded during the setup, so the counts below cover the two passes
    // alone.
    f.stores.posts.clear();

    f.favorites.applyLocalFlagsToFavorites(countries);
    f.favorites.applyLocalFlagsToRecents(countries);

    auto favorites = f.favorites.favorites();
    EXPECT_TRUE(favorites[0].p2p && favorites[0].quantumResistant);
    EXPECT_EQ(favorites[0].priority, 4);  // kept: only the flags are copied
    EXPECT_FALSE(favorites[0].isStreaming);
    EXPECT_FALSE(favorites[1].p2p || favorites[1].quantumResistant);  // a city finds no entry
    EXPECT_TRUE(f.favorites.recents()[0].quantumResistant);
    // The pass writes every favourite back at once and announces it once, not once per
    // favourite: each announcement makes the lists read and redraw every favourite.
    EXPECT_EQ(f.count(FavoritesStore::kFavoritesUpdated), 1u);
    EXPECT_EQ(f.count("RecentsUpdated"), 2u);
}

TEST(CountriesFileTest, ShippedFileCoversTheInventoryAndLoadsFromTheBundle) {
    CatalogueFixture f;
    EXPECT_FALSE(CountriesFile::load(*f.stores.bundle));  // no resource: nothing, no error

    std::ifstream shipped(std::string(QOX_RESOURCES_DIR) + "/countries.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the bundle reads it.
    std::ofstream(f.stores.folder + "/countries.json") << shipped.rdbuf();
    auto loaded = CountriesFile::load(*f.stores.bundle);
    ASSERT_TRUE(loaded && loaded->ok()) << (loaded ? loaded->error().localizedDescription : "");
    const auto& countries = loaded->value();
    auto inventory = provider::generateInventory(provider::InventoryShape::large());
    for (const auto& entry : inventory.at("countries")) {
        EXPECT_TRUE(countries.count(entry.at("code").get<std::string>())) << entry.dump();
    }
}

}  // namespace
}  // namespace qox::catalogue
