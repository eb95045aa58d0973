#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace qox::platform {

// The product-analytics client. Events are queued and sent in batches; every operation may be
// called from any thread and never reports an error to the caller.
class AnalyticsClient {
  public:
    virtual ~AnalyticsClient() = default;

    // Starts the periodic flush. Events tracked before this are queued and sent later.
    virtual void initialize(const std::string& projectToken,
                            std::chrono::milliseconds flushInterval) = 0;
    // `properties` is a JSON object (anything else counts as none).
    virtual void track(const std::string& event,
                       const nlohmann::json& properties = nlohmann::json::object()) = 0;
    // The next track() of `event` carries "$duration": seconds since this call.
    virtual void timeEvent(const std::string& event) = 0;
    virtual void identify(const std::string& distinctId) = 0;
    // Merged into every later event; the event's own properties win.
    virtual void registerSuperProperties(const nlohmann::json& properties) = 0;
    virtual void clearSuperProperties() = 0;
    // Whether the service may place the user by the address events arrive from.
    virtual void setAllowsIpGeolocation(bool allowed) = 0;
    // New anonymous identity; super properties and running timers dropped.
    virtual void reset() = 0;
    // Opting out drops the queued events and queues nothing until opted in again.
    virtual void optOutTracking() = 0;
    virtual void optInTracking() = 0;
    virtual bool hasOptedOut() const = 0;
    // Sends what is queued now.
    virtual void flush() = 0;
};

}  // namespace qox::platform
