/*
 * Checks three ways of ordering servers: single-key sorts that also set a flag, the name
 * comparison they share, and descriptor sets that settle ties by further keys. The first and last
 * tests use the same six servers, whose equal priorities and latencies make a stable sort and a
 * tie-breaking sort give different results. Orders are written as ids, which in the sample are
 * also the input positions.
 */
#include "catalogue/server_sort.h"
#include "catalogue_test_support.h"

#include <gtest/gtest.h>

namespace qox::catalogue {
namespace {

using test::ids;
using Strings = std::vector<std::string>;

ServerPtr make(const std::string& id, const std::string& name, std::int64_t priority,
               std::int64_t latency) {
    auto server = std::make_shared<Server>(id, name, ServerType::Country, id);
    server->priority = priority;
    server->latency = latency;
    return server;
}

// The ties are deliberate: 1, 3 and 6 share priority 5, 2 and 5 share priority 1, 1, 4 and 6 share
// latency 40, and 3 and 5 share latency 10.
std::vector<ServerPtr> sample() {
    return {make("1", "beta", 5, 40),    make("2", "Alpha", 1, Server::kUnmeasuredLatency),
            make("3", "Zulu", 5, 10),    make("4", "alpha", 9, 40),
            make("5", "Ålesund", 1, 10), make("6", "Alp", 5, 40)};
}

TEST(ServerSortTest, OrdersAreStableSingleKeySortsAndSetOneFlag) {
    struct Case {
        ServerSortOrder order;
        Strings ids;
        SortFlags flags;
    };
    // Popularity puts the higher priority first: 4 has 9, then come 1, 3 and 6 with 5, then 2 and
    // 5 with 1.
    const std::vector<Case> cases = {
        // Upper-case ASCII before lower-case, a prefix first, non-ASCII last.
        {ServerSortOrder::alphabetical, {"6", "2", "3", "4", "1", "5"}, {true, false, false}},
        // Equal priorities keep their input order.
        {ServerSortOrder::popularity, {"4", "1", "3", "6", "2", "5"}, {false, true, false}},
        // Never measured goes last; ties stay in input order.
        {ServerSortOrder::ping, {"3", "5", "1", "4", "6", "2"}, {false, false, true}},
    };
    const auto input = sample();
    for (const auto& c : cases) {
        // All flags start as true, so the sort has to clear the other two as well as set its own.
        SortFlags flags{true, true, true};
        auto sorted = ServerSort::sortServers(input, c.order, flags);
        EXPECT_EQ(ids(sorted), c.ids) << static_cast<int>(c.order);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(ids(input), (Strings{"1", "2", "3", "4", "5", "6"}));     // input untouched
        // Ids count from one, so "6" at the front stands for input[5].
        EXPECT_EQ(sorted[0].get(), input[std::stoul(c.ids[0]) - 1].get());  // same objects
    }
    SortFlags flags;
    EXPECT_TRUE(ServerSort::sortServers({}, ServerSortOrder::ping, flags).empty());
    // The flag is set even when there is nothing to sort.
    EXPECT_TRUE(flags.isPingSortingEnabled);
}

TEST(ServerSortTest, NamesCompareInCanonicalForm) {
    const std::string composed = "\u00C9vora";     // É as one code point
    const std::string decomposed = "E\u0301vora";  // E and a combining acute
    struct Case {
        std::string a;
        std::string b;
        int order;  // of a against b
    };
    // The last row ends in a cut-off UTF-8 sequence, which must still compare equal to itself.
    const std::vector<Case> cases = {
        {composed, decomposed, 0},
        {"Caf\u00E9", "Cafe\u0301", 0},
        {decomposed, "Ezo", 1},        // É (U+00C9) follows every ASCII letter
        {decomposed, "\u00CAle", -1},  // É (U+00C9) before Ê (U+00CA)
        {"Alp", "Alpha", -1},
        {"Zulu", "alpha", -1},
        {"ok", "ok", 0},
        {"bad\xC3", "bad\xC3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        // Each pair is asked both ways round. An order of 0 needs false from both, which is how
        // equal names are recognised by a sort.
        EXPECT_EQ(ServerSort::nameLess(c.a, c.b), c.order < 0);
        EXPECT_EQ(ServerSort::nameLess(c.b, c.a), c.order > 0);
    }

    // Equal names keep their input order, whichever form each arrived in; sets compare alike.
    const std::vector<ServerPtr> servers = {make("1", decomposed, 0, 0), make("2", "Ezo", 0, 0),
                                            make("3", composed, 0, 0), make("4", "Evora", 0, 0)};
    SortFlags flags;
    // Evora and Ezo start with a plain E and come first. Servers 1 and 3 hold one name in two
    // forms, so they tie and stay in input order.
    EXPECT_EQ(ids(ServerSort::sortServers(servers, ServerSortOrder::alphabetical, flags)),
              (Strings{"4", "2", "1", "3"}));
    EXPECT_EQ(ids(ServerSort::sorted(servers, ServerSort::cityNameSet())),
              (Strings{"4", "2", "1", "3"}));
}

TEST(ServerSortTest, DescriptorSetsBreakTiesByLaterKeys) {
    struct Case {
        SortDescriptors set;
        Strings ids;
    };
    // At latency 40 the country ping set looks at priority next: 4 leads with 9, then 6 and 1,
    // both with 5, go by name as Alp and beta. The city ping set goes straight to the name and
    // gives 6, 4, 1. The rank set orders its priority 5 group by name too, as 6, 3, 1.
    const std::vector<Case> cases = {
        {ServerSort::countryNameSet(), {"6", "2", "3", "4", "1", "5"}},
        {ServerSort::countryRankSet(), {"4", "6", "3", "1", "2", "5"}},
        {ServerSort::countryPingSet(), {"3", "5", "4", "6", "1", "2"}},
        {ServerSort::cityNameSet(), {"6", "2", "3", "4", "1", "5"}},
        {ServerSort::cityPingSet(), {"3", "5", "6", "4", "1", "2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(ServerSort::sorted(sample(), c.set)), c.ids);
    }
}

}  // namespace
}  // namespace qox::catalogue
