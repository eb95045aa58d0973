#include "catalogue/location_search_filter.h"
#include "catalogue/search_text.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using test::country;
using test::ids;
using Strings = std::vector<std::string>;

ServerPtr shared(Server server, bool p2p = false) {
    server.p2p = p2p;
    return std::make_shared<Server>(std::move(server));
}

std::vector<ServerPtr> countries() {
    return {shared(country("CI", "Côte d'Ivoire")),
            shared(country("IT", "Włochy"), true),
            shared(country("DE", "Deutschland"), true),
            shared(country("PL", "Polska")),
            shared(country("FR", "France")),
            shared(country("IS", "Ísland"))};
}

TEST(SearchTextTest, ReduceAndFoldTable) {
    struct Case {
        std::string typed;
        std::string reduced;
        std::string folded;
    };
    const std::vector<Case> cases = {
        {"Côte d'Ivoire", "Côte dIvoire", "cote divoire"},
        {"Włochy", "Włochy", "wlochy"},
        {"ŁÓDŹ ąęśćżń", "ŁÓDŹ ąęśćżń", "lodz aesczn"},
        {"Straße", "Straße", "strasse"},
        {"Co\xCC\x82te", "Co\xCC\x82te", "cote"},  // decomposed ô
        {"a\"b\\c%@)", "abc", "abc"},
        {"tab\there\nnew", "tabherenew", "tabherenew"},
        {"   ", "   ", "   "},
        {"bad\xC3", "bad", "bad"},  // truncated sequence
        {"\xC0\xAF"
         "x",
         "x", "x"},          // overlong form
        {"Ελλάδα", "", ""},  // outside the folded letters
        {"Ș ț", "Ș ț", "s t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchText::reduce(c.typed), c.reduced) << c.typed;
        EXPECT_EQ(SearchText::fold(SearchText::reduce(c.typed)), c.folded) << c.typed;
    }
}

TEST(LocationSearchFilterTest, SearchTable) {
    const auto filters = LocationSearchFilter::defaultFilters();
    struct Case {
        std::string typed;
        Strings found;
    };
    const std::vector<Case> cases = {
        {"cote", {"CI"}},
        {"Côte d'Ivoire", {"CI"}},
        {"COTE DIVOIRE", {"CI"}},
        {"wlochy", {"IT"}},
        {"Włochy", {"IT"}},
        {"WŁOCHY", {"IT"}},
        {"iceland", {}},
        {"island", {"IS"}},
        {"pl", {"PL"}},  // by code too
        {"de", {"DE"}},
        {"and", {"DE", "IS"}},
        {"   ", {}},
        {"", {"CI", "IT", "DE", "PL", "FR", "IS"}},
        {"''", {"CI", "IT", "DE", "PL", "FR", "IS"}},        // nothing left is no search
        {"\xCC\x81", {"CI", "IT", "DE", "PL", "FR", "IS"}},  // only a mark
    };
    const auto source = countries();
    for (const auto& c : cases) {
        auto outcome =
            LocationSearchFilter::filterContent(c.typed, false, std::nullopt, source, filters);
        ASSERT_TRUE(outcome.content) << c.typed;
        EXPECT_EQ(ids(*outcome.content), c.found) << c.typed;
    }
}

TEST(LocationSearchFilterTest, FiltersSourcesAndUnsetLists) {
    auto filters = LocationSearchFilter::defaultFilters();
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters), "");
    filters[0].status = true;
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters), "(p2p == true)");
    filters[1] = {true, "quantum", "quantumResistant == false"};
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters),
              "(p2p == true AND quantumResistant == false)");
    filters.erase(1);

    const auto source = countries();
    auto p2p = LocationSearchFilter::filterContent("", false, std::nullopt, source, filters);
    EXPECT_EQ(ids(*p2p.content), (Strings{"IT", "DE"}));
    auto both = LocationSearchFilter::filterContent("wło", false, std::nullopt, source, filters);
    EXPECT_EQ(ids(*both.content), Strings{"IT"});
    EXPECT_EQ(both.searchingValue, "wło");

    const std::vector<ServerPtr> favorites = {source[3]};
    auto fromFavorites = LocationSearchFilter::filterContent("", true, favorites, source, {});
    EXPECT_EQ(ids(*fromFavorites.content), Strings{"PL"});
    EXPECT_FALSE(
        LocationSearchFilter::filterContent("x", false, favorites, std::nullopt, {}).content);
    EXPECT_FALSE(LocationSearchFilter::filterContent("", true, std::nullopt, source, {}).content);

    Server server = country("XX", "X");
    EXPECT_FALSE(LocationSearchFilter::matchesFilterFormat(server, "(unknown == true)"));
    EXPECT_FALSE(LocationSearchFilter::matchesFilterFormat(server, "(p2p == maybe)"));
    EXPECT_TRUE(LocationSearchFilter::matchesFilterFormat(server, "(priority == 0)"));
}

}  // namespace
}  // namespace qox::catalogue
