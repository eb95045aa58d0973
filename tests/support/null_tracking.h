/*
 * Overrides the tracking interface with empty bodies, so code that needs a tracker runs without
 * recording events.
 */
#pragma once

// An analytics back end that sends nothing and never allows IP geolocation.
#include "core/event_tracking.h"

#include <functional>
#include <optional>
#include <string>

namespace qox::test_support {

class NullTracking : public core::EventTracking {
  public:
    bool allowsIPGeolocation() const override { return false; }
    void setAllowsIPGeolocation(bool) override {}
    void startTiming(const std::string&) override {}
    void send(const std::optional<std::string>&, const std::optional<nlohmann::json>&) override {}
    // The completion callback is dropped uncalled, as in resetAnalytics(), so a test must not wait
    // for work that continues from it.
    void identify(const std::string&, bool, std::function<void()>) override {}
    void setCommonProperties(const nlohmann::json&) override {}
    void clearCommonProperties() override {}
    void resetAnalytics(std::function<void()>) override {}
};

}  // namespace qox::test_support
