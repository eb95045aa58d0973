#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <string>

namespace qox::provider {

class ProviderServer;

// Keeps the analytics batches the client sends, so tests can read back what was tracked.
class AnalyticsSink {
  public:
    static constexpr std::size_t kCapacity = 5000;

    // A body that is JSON is kept parsed; anything else is kept as a string.
    void add(const std::string& body);
    nlohmann::json batches() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> batches_;
};

// POST /analytics/track: stores the batch in server.analytics() and answers 1, as the
// analytics service does.
void registerAnalyticsRoutes(ProviderServer& server);

}  // namespace qox::provider
