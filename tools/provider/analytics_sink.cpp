/*
 * Parses the posted body before taking the lock, then stores it in a bounded queue that readers
 * copy out as one JSON array.
 */
#include "provider/analytics_sink.h"

#include "provider/provider_server.h"

namespace qox::provider {

void AnalyticsSink::add(const std::string& body) {
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    std::lock_guard lock(mutex_);
    // At 5000 batches the oldest is dropped before the new one goes in, so the queue never grows
    // past kCapacity.
    if (batches_.size() == kCapacity) {
        batches_.pop_front();
    }
    batches_.push_back(parsed.is_discarded() ? nlohmann::json(body) : std::move(parsed));
}

nlohmann::json AnalyticsSink::batches() const {
    std::lock_guard lock(mutex_);
    return nlohmann::json(batches_);
}

void AnalyticsSink::clear() {
    std::lock_guard lock(mutex_);
    batches_.clear();
}

void registerAnalyticsRoutes(ProviderServer& server) {
    server.post("/analytics/track",
                [&server](const ProviderRequest& request, ProviderReply& reply) {
                    server.analytics().add(request.body);
                    reply.text("1");
                });
}

}  // namespace qox::provider
