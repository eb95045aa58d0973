#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace qox::core {

// Runs a block at most once per text token. One lock covers the check, the bookkeeping and the
// block itself, so a second caller with the same token waits for the first and then returns.
// Each run is logged ("[DispatchQueue.once] ..."); a skipped call logs nothing.
class OnceTokens {
  public:
    // The process-wide token list.
    static OnceTokens& process();

    void once(const std::string& token, const std::function<void()>& block);
    bool hasRun(const std::string& token) const;

  private:
    mutable std::recursive_mutex mutex_;  // a block may run once for another token
    std::set<std::string> tokens_;
};

}  // namespace qox::core
