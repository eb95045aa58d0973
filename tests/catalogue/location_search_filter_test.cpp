/*
 * Pins the text folding behind location search, then the search over eight countries, then the
 * filter expression that narrows the same list. Folding comes first because the search test sends
 * raw typed text to filterContent and relies on it to match accents, case and word breaks. Results
 * are compared as country codes in list order. The last test covers how active filters become one
 * condition, how the favourites flag picks the list to search, and what an unset list yields.
 */
#include "catalogue/location_search_filter.h"
#include "catalogue/search_text.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using test::country;
using test::ids;
using Strings = std::vector<std::string>;

// Takes the server by value so that the flag is set before the object moves into shared ownership.
ServerPtr shared(Server server, bool p2p = false) {
    server.p2p = p2p;
    return std::make_shared<Server>(std::move(server));
}

// Expected results follow this order, so a search for "saint" gives SE and then LC. IT and DE are
// the p2p entries, and the favourites case below picks PL by its index 3.
std::vector<ServerPtr> countries() {
    return {shared(country("CI", "Côte d'Ivoire")),
            shared(country("IT", "Włochy"), true),
            shared(country("DE", "Deutschland"), true),
            shared(country("PL", "Polska")),
            shared(country("FR", "France")),
            shared(country("IS", "Ísland")),
            shared(country("SE", "Saint-Étienne")),
            shared(country("LC", "Saint Lucia"))};
}

TEST(SearchTextTest, ReduceAndFoldTable) {
    struct Case {
        std::string typed;
        std::string reduced;
        std::string folded;          // hyphens and apostrophes as word breaks
        std::string withoutJoiners;  // hyphens and apostrophes left out
    };
    // The last two columns differ where a joiner stands directly between letters: "d'Ivoire" gives
    // "d ivoire" or "divoire". In "saint  -  etienne" the spaces still part the words when the
    // hyphen is dropped, and the run shrinks to one space either way.
    const std::vector<Case> cases = {
        {"Côte d'Ivoire", "Côte d'Ivoire", "cote d ivoire", "cote divoire"},
        {"Côte d\u2019Ivoire", "Côte d\u2019Ivoire", "cote d ivoire", "cote divoire"},
        {" Saint-Étienne ", " Saint-Étienne ", "saint etienne", "saintetienne"},
        {"saint  -  etienne", "saint  -  etienne", "saint etienne", "saint etienne"},
        {"Włochy", "Włochy", "wlochy", "wlochy"},
        {"ŁÓDŹ ąęśćżń", "ŁÓDŹ ąęśćżń", "lodz aesczn", "lodz aesczn"},
        {"Straße", "Straße", "strasse", "strasse"},
        {"Co\xCC\x82te", "Co\xCC\x82te", "cote", "cote"},  // decomposed ô
        {"a\"b\\c%@)", "abc", "abc", "abc"},
        {"tab\there\nnew", "tabherenew", "tabherenew", "tabherenew"},
        {"   ", "   ", "", ""},
        {"'-'", "'-'", "", ""},
        {"bad\xC3", "bad", "bad", "bad"},  // truncated sequence
        {"\xC0\xAF"
         "x",
         "x", "x", "x"},         // overlong form
        {"Ελλάδα", "", "", ""},  // outside the folded letters
        {"Ș ț", "Ș ț", "s t", "s t"},
    };
    for (const auto& c : cases) {
        // Reducing keeps case, accents and outer spaces. Folding is then given the reduced text,
        // so a quote or a broken byte is already gone when letters are mapped.
        const std::string reduced = SearchText::reduce(c.typed);
        EXPECT_EQ(reduced, c.reduced) << c.typed;
        EXPECT_EQ(SearchText::fold(reduced), c.folded) << c.typed;
        EXPECT_EQ(SearchText::fold(reduced, SearchText::Joiners::dropped), c.withoutJoiners)
            << c.typed;
    }
    // Stored names may separate words with a no-break space.
    EXPECT_EQ(SearchText::fold("Bosnia\u00A0and  Herzegovina"), "bosnia and herzegovina");
}

TEST(LocationSearchFilterTest, SearchTable) {
    // The default filters are all switched off, so the typed text alone decides what is found
    // here.
    const auto filters = LocationSearchFilter::defaultFilters();
    struct Case {
        std::string typed;
        Strings found;
    };
    const Strings all = {"CI", "IT", "DE", "PL", "FR", "IS", "SE", "LC"};
    // A match may start inside a name: "and" is found in Deutschland and in Ísland, which folds to
    // "island". "polska" does not contain "pl", so that row needs the code. "COTE DIVOIRE" equals
    // the stored name only in the form with its apostrophe left out.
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
        // White space at either end is no part of the search.
        {"  polska  ", {"PL"}},
        {" pl", {"PL"}},
        {"\tpolska\n", {"PL"}},
        // Spaces, hyphens and apostrophes, typed or stored, are one kind of word break.
        {"saint etienne", {"SE"}},
        {"saint-etienne", {"SE"}},
        {"Saint-Étienne", {"SE"}},
        {"SAINT  ETIENNE", {"SE"}},
        {"saint - etienne", {"SE"}},
        {"saintetienne", {"SE"}},
        {"saint-lucia", {"LC"}},
        {"saint", {"SE", "LC"}},
        {"cote d ivoire", {"CI"}},
        {"cote d'ivoire", {"CI"}},
        {"cote d\u2019ivoire", {"CI"}},
        {"cote-d-ivoire", {"CI"}},
        {"sainte tienne", {}},  // a break in another place is another text
        {"   ", all},
        {"-", all},
        {"", all},
        {"''", all},        // nothing left is no search
        {"\xCC\x81", all},  // only a mark
    };
    const auto source = countries();
    for (const auto& c : cases) {
        auto outcome =
            LocationSearchFilter::filterContent(c.typed, false, std::nullopt, source, filters);
        // Content is optional and is dereferenced on the next line, so an unset one has to end the
        // test here.
        ASSERT_TRUE(outcome.content) << c.typed;
        EXPECT_EQ(ids(*outcome.content), c.found) << c.typed;
    }
}

TEST(LocationSearchFilterTest, FiltersSourcesAndUnsetLists) {
    auto filters = LocationSearchFilter::defaultFilters();
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters), "");
    // An entry adds its condition only while its status is true, which is why the untouched
    // defaults gave an empty string above.
    filters[0].status = true;
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters), "(p2p == true)");
    filters[1] = {true, "quantum", "quantumResistant == false"};
    EXPECT_EQ(LocationSearchFilter::filterFormat(filters),
              "(p2p == true AND quantumResistant == false)");
    // Entries are removed by key. The p2p entry under key 0 stays on for the two searches that
    // follow.
    filters.erase(1);

    const auto source = countries();
    auto p2p = LocationSearchFilter::filterContent("", false, std::nullopt, source, filters);
    EXPECT_EQ(ids(*p2p.content), (Strings{"IT", "DE"}));
    // Text and filter must both hold. The outcome also hands back the typed text with its accent,
    // not the folded "wlo".
    auto both = LocationSearchFilter::filterContent("wło", false, std::nullopt, source, filters);
    EXPECT_EQ(ids(*both.content), Strings{"IT"});
    EXPECT_EQ(both.searchingValue, "wło");

    const std::vector<ServerPtr> favorites = {source[3]};
    auto fromFavorites = LocationSearchFilter::filterContent("", true, favorites, source, {});
    EXPECT_EQ(ids(*fromFavorites.content), Strings{"PL"});
    // The chosen list is unset here while the other one is filled. Content stays unset instead of
    // falling back to the other list or becoming an empty one.
    EXPECT_FALSE(
        LocationSearchFilter::filterContent("x", false, favorites, std::nullopt, {}).content);
    EXPECT_FALSE(LocationSearchFilter::filterContent("", true, std::nullopt, source, {}).content);

    Server server = country("XX", "X");
    // An unknown key or an unreadable value matches nothing, so a bad expression hides servers
    // instead of showing them all. Numbers can be compared as well as flags.
    EXPECT_FALSE(LocationSearchFilter::matchesFilterFormat(server, "(unknown == true)"));
    EXPECT_FALSE(LocationSearchFilter::matchesFilterFormat(server, "(p2p == maybe)"));
    EXPECT_TRUE(LocationSearchFilter::matchesFilterFormat(server, "(priority == 0)"));
}

}  // namespace
}  // namespace qox::catalogue
