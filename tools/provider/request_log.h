#pragma once

#include "provider/provider_request.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>

namespace qox::provider {

// The requests the provider received, oldest first, for tests to inspect. Kept in memory only.
class RequestLog {
  public:
    // A long interactive run must not grow without bound; tests clear the log long before this.
    static constexpr std::size_t kCapacity = 5000;

    void record(const ProviderRequest& request);
    // [{"method","path","query":{...},"headers":{...},"body"}, ...]
    nlohmann::json toJson() const;
    std::size_t size() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> entries_;
};

}  // namespace qox::provider
