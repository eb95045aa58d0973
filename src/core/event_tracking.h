#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace qox::core {

// The operations of the product-analytics client that the application uses. Property maps are
// JSON objects in the client's own form (see EventTracker::track for the conversion).
class EventTracking {
  public:
    virtual ~EventTracking() = default;

    // Whether the service may place the user by the address events arrive from.
    virtual bool allowsIPGeolocation() const = 0;
    virtual void setAllowsIPGeolocation(bool allowed) = 0;
    // The next send of `event` carries how long ago this was called.
    virtual void startTiming(const std::string& event) = 0;
    virtual void send(const std::optional<std::string>& event,
                      const std::optional<nlohmann::json>& properties) = 0;
    virtual void identify(const std::string& userId, bool updatesProfile,
                          std::function<void()> completion = {}) = 0;
    // Added to every later event.
    virtual void setCommonProperties(const nlohmann::json& properties) = 0;
    virtual void clearCommonProperties() = 0;
    virtual void resetAnalytics(std::function<void()> completion = {}) = 0;
};

}  // namespace qox::core
