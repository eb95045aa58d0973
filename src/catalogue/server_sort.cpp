#include "catalogue/server_sort.h"

#include <algorithm>

namespace qox::catalogue {

namespace {

// -1, 0 or 1 for a before, equal to, or after b in ascending order.
int compareKey(const Server& a, const Server& b, const std::string& key) {
    const auto left = a.valueForKey(key);
    const auto right = b.valueForKey(key);
    if (!left || !right || left->index() != right->index()) return 0;
    return std::visit(
        [&right](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            const auto& other = std::get<Value>(*right);
            if (value < other) return -1;
            if (other < value) return 1;
            return 0;
        },
        *left);
}

}  // namespace

std::vector<ServerPtr> ServerSort::sortServers(const std::vector<ServerPtr>& servers,
                                               ServerSortOrder order, SortFlags& flags) {
    std::vector<ServerPtr> copy = servers;
    switch (order) {
        case ServerSortOrder::alphabetical:
            std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
                return nameLess(a->name, b->name);
            });
            break;
        case ServerSortOrder::popularity:
            std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
                return a->priority > b->priority;
            });
            break;
        case ServerSortOrder::ping:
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
    std::vector<ServerPtr> copy = servers;
    std::stable_sort(copy.begin(), copy.end(), [&descriptors](const auto& a, const auto& b) {
        for (const auto& descriptor : descriptors) {
            const int order = compareKey(*a, *b, descriptor.key);
            if (order != 0) return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    return copy;
}

}  // namespace qox::catalogue
