#pragma once

#include "core/event_tracking.h"
#include "platform/analytics_client.h"

#include <atomic>
#include <memory>

namespace qox::core {

// EventTracking over the platform's analytics client; every operation forwards unchanged.
class AnalyticsClientTracking : public EventTracking {
  public:
    explicit AnalyticsClientTracking(std::shared_ptr<platform::AnalyticsClient> client);

    bool allowsIPGeolocation() const override;
    void setAllowsIPGeolocation(bool allowed) override;
    void startTiming(const std::string& event) override;
    // Without an event name there is nothing to send: the call is dropped.
    void send(const std::optional<std::string>& event,
              const std::optional<nlohmann::json>& properties) override;
    // The client keeps no profile of its own, so `updatesProfile` changes nothing.
    void identify(const std::string& userId, bool updatesProfile,
                  std::function<void()> completion = {}) override;
    void setCommonProperties(const nlohmann::json& properties) override;
    void clearCommonProperties() override;
    void resetAnalytics(std::function<void()> completion = {}) override;

    platform::AnalyticsClient& client() const { return *client_; }

  private:
    std::shared_ptr<platform::AnalyticsClient> client_;
    std::atomic<bool> allowsIPGeolocation_{true};  // the service's own default
};

}  // namespace qox::core
