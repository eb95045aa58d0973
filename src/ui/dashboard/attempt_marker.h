#pragma once

#include <optional>
#include <string>

namespace qox::dashboard {

// Remembers the last connection attempt a screen reacted to. "Nothing seen yet" differs from
// "seen an attempt without id", so a first attempt that has no stored id is still taken.
class AttemptMarker {
  public:
    // True when `id` is not the attempt seen last; it becomes the one seen.
    bool markNew(const std::optional<std::string>& id) {
        if (seen_ && *seen_ == id) return false;
        seen_ = id;
        return true;
    }
    bool isSeen(const std::optional<std::string>& id) const { return seen_ && *seen_ == id; }
    void reset() { seen_.reset(); }

  private:
    std::optional<std::optional<std::string>> seen_;
};

}  // namespace qox::dashboard
