#pragma once

#include "catalogue/server.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qox::catalogue {

// The sort popover's choices, by their codes.
enum class ServerSortOrder : std::uint8_t { alphabetical = 0, popularity = 1, ping = 2 };

// The last order chosen for a location list; exactly one is set after any sortServers(). The
// session's shared token store holds the one instance the screens read.
struct SortFlags {
    bool isAlphabaticalSortingEnabled = false;
    bool isPopularitySortingEnabled = false;
    bool isPingSortingEnabled = false;

    bool operator==(const SortFlags&) const = default;
};

// One pair of a list model's sort set; later pairs only break ties of earlier ones.
struct SortDescriptor {
    std::string key;  // a by-name key of Server
    bool ascending = true;

    bool operator==(const SortDescriptor&) const = default;
};
using SortDescriptors = std::vector<SortDescriptor>;

class ServerSort {
  public:
    // A stable sort of a copy, by the order's one key: name ascending (code-point order of the
    // canonical composition, no case folding, no locale), priority descending, or latency
    // ascending (never-measured locations last). Sets the flags for `order`, also for an empty
    // list.
    static std::vector<ServerPtr> sortServers(const std::vector<ServerPtr>& servers,
                                              ServerSortOrder order, SortFlags& flags);

    // Names compare by Unicode scalar value after canonical composition, so a decomposed "é"
    // equals the composed one.
    static bool nameLess(const std::string& a, const std::string& b);

    static SortDescriptors countryNameSet();
    static SortDescriptors countryRankSet();
    static SortDescriptors countryPingSet();
    static SortDescriptors cityNameSet();
    static SortDescriptors cityPingSet();
    // A stable sort of a copy by the set; an unknown key compares equal, texts as nameLess().
    static std::vector<ServerPtr> sorted(const std::vector<ServerPtr>& servers,
                                         const SortDescriptors& descriptors);
};

}  // namespace qox::catalogue
