#pragma once

#include <cstdint>
#include <functional>

namespace qox::platform {

enum class ReachabilityStatus { unknown, notReachable, reachable };

// Whether the machine can reach the internet, and changes of it. Observers run on the main
// queue, once per change (never for the value current when they subscribe: a subscriber that
// acts on the first report reads status() itself when it starts).
class Reachability {
  public:
    using Observer = std::function<void(ReachabilityStatus)>;
    using ObserverId = std::uint64_t;

    virtual ~Reachability() = default;

    virtual ReachabilityStatus status() const = 0;
    bool isReachable() const { return status() == ReachabilityStatus::reachable; }

    virtual ObserverId observe(Observer observer) = 0;
    virtual void removeObserver(ObserverId id) = 0;
};

}  // namespace qox::platform
