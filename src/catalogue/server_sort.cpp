/*
 * Orders lists of shared server records, either by the one key a ServerSortOrder stands for or by
 * a list of key names with directions. Both ways rearrange a copy of the pointer list, so the
 * caller's vector keeps its order while the records stay shared. Names are composed through
 * CanonicalText once per record before comparing, and the stable sorts keep input order among
 * equals. sortServers() also rewrites the caller's flags and needs non-null pointers; sorted()
 * touches no flags and accepts null entries.
 */
#include "catalogue/server_sort.h"

#include "catalogue/canonical_text.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <type_traits>

namespace qox::catalogue {

namespace {

// -1, 0 or 1 for a before, equal to, or after b in ascending order; texts already composed.
int compareValues(const std::optional<Server::KeyValue>& left,
                  const std::optional<Server::KeyValue>& right) {
    // A missing value or two different kinds count as a tie, which leaves the decision to the next
    // descriptor. Checking the kinds here also means the std::get below cannot throw.
    if (!left || !right || left->index() != right->index()) return 0;
    return std::visit(
        [&right](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            const auto& other = std::get<Value>(*right);
            if constexpr (std::is_same_v<Value, std::string>) {
                // compare() may return any magnitude, so it is folded to -1, 0 or 1. For UTF-8
                // text its byte order is also code-point order.
                const int order = value.compare(other);
                return order < 0 ? -1 : (order > 0 ? 1 : 0);
            } else {
                // For booleans false comes before true, so a descending flag key puts the flagged
                // records first.
                if (value < other) return -1;
                if (other < value) return 1;
                return 0;
            }
        },
        *left);
}

// A stable sort by name that composes each name once rather than at every comparison.
void sortByName(std::vector<ServerPtr>& servers) {
    std::vector<std::string> names;
    names.reserve(servers.size());
    for (const auto& server : servers) {
        names.push_back(CanonicalText::composed(server->name));
    }
    // Positions are sorted instead of records, so names[i] keeps belonging to servers[i]: the
    // names {"b", "a"} give the order {1, 0}.
    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&names](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<ServerPtr> sorted;
    sorted.reserve(servers.size());
    for (std::size_t index : order) {
        // Each position occurs once in the order, so no pointer is read again after being moved
        // out.
        sorted.push_back(std::move(servers[index]));
    }
    servers = std::move(sorted);
}

}  // namespace

bool ServerSort::nameLess(const std::string& a, const std::string& b) {
    return CanonicalText::less(a, b);
}

std::vector<ServerPtr> ServerSort::sortServers(const std::vector<ServerPtr>& servers,
                                               ServerSortOrder order, SortFlags& flags) {
    std::vector<ServerPtr> copy = servers;
    switch (order) {
        case ServerSortOrder::alphabetical:
            sortByName(copy);
            break;
        case ServerSortOrder::popularity:
            std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
                return a->priority > b->priority;
            });
            break;
        case ServerSortOrder::ping:
            // kUnmeasuredLatency is the largest 64-bit value, which is what puts unmeasured places
            // last without a special case.
            std::stable_sort(copy.begin(), copy.end(),
                             [](const auto& a, const auto& b) { return a->latency < b->latency; });
            break;
    }
    flags.isAlphabaticalSortingEnabled = order == ServerSortOrder::alphabetical;
    flags.isPopularitySortingEnabled = order == ServerSortOrder::popularity;
    flags.isPingSortingEnabled = order == ServerSortOrder::ping;
    return copy;
}

SortDescriptors ServerSort::countryNameSet() {
    return {{"name", true}};
}

SortDescriptors ServerSort::countryRankSet() {
    return {{"priority", false}, {"name", true}};
}

SortDescriptors ServerSort::countryPingSet() {
    return {{"latency", true}, {"priority", false}, {"name", true}};
}

SortDescriptors ServerSort::cityNameSet() {
    return {{"name", true}};
}

SortDescriptors ServerSort::cityPingSet() {
    return {{"latency", true}, {"name", true}};
}

std::vector<ServerPtr> ServerSort::sorted(const std::vector<ServerPtr>& servers,
                                          const SortDescriptors& descriptors) {
    // Each record's values are read, and its names composed, once rather than at every
    // comparison: thousands of favourites took longer than a frame to sort.
    const std::size_t width = descriptors.size();
    // One flat table, a row per record and a column per descriptor: with two descriptors, the
    // second key of record 3 is at 3 * 2 + 1 = 7.
    std::vector<std::optional<Server::KeyValue>> keys;
    keys.reserve(servers.size() * width);
    for (const auto& server : servers) {
        for (const auto& descriptor : descriptors) {
            auto value = server ? server->valueForKey(descriptor.key) : std::nullopt;
            if (value) {
                if (auto* text = std::get_if<std::string>(&*value))
                    *text = CanonicalText::composed(*text);
            }
            keys.push_back(std::move(value));
        }
    }
    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t d = 0; d < width; ++d) {
            const int result = compareValues(keys[a * width + d], keys[b * width + d]);
            // The first key that differs decides. With descending priorities 5 and 9 the result is
            // -1, and -1 > 0 is false, so 5 does not go before 9.
            if (result != 0) return descriptors[d].ascending ? result < 0 : result > 0;
        }
        // Full ties must answer false to keep the ordering strict. An empty descriptor list always
        // ends here and returns the input order.
        return false;
    });
    std::vector<ServerPtr> out;
    out.reserve(servers.size());
    for (std::size_t index : order) out.push_back(servers[index]);
    return out;
}

}  // namespace qox::catalogue
