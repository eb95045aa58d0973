/*
 * Adapts a shared analytics client to the EventTracking interface, keeping only the geolocation
 * choice itself and running completions before the call returns.
 */
#include "core/analytics_client_tracking.h"

namespace qox::core {

// The client must not be null, since the methods dereference it unchecked.
AnalyticsClientTracking::AnalyticsClientTracking(std::shared_ptr<platform::AnalyticsClient> client)
    : client_(std::move(client)) {}

bool AnalyticsClientTracking::allowsIPGeolocation() const {
    // Answered from the local flag without asking the client; until the first set call it is the
    // initial true.
    return allowsIPGeolocation_;
}

void AnalyticsClientTracking::setAllowsIPGeolocation(bool allowed) {
    allowsIPGeolocation_ = allowed;
    client_->setAllowsIpGeolocation(allowed);
}

void AnalyticsClientTracking::startTiming(const std::string& event) {
    client_->timeEvent(event);
}

void AnalyticsClientTracking::send(const std::optional<std::string>& event,
                                   const std::optional<nlohmann::json>& properties) {
    if (!event) {
        return;
    }
    // Missing properties go out as an empty object, not as JSON null.
    client_->track(*event, properties.value_or(nlohmann::json::object()));
}

void AnalyticsClientTracking::identify(const std::string& userId, bool /*updatesProfile*/,
                                       std::function<void()> completion) {
    client_->identify(userId);
    // Calling an empty std::function would throw, hence the test.
    if (completion) {
        completion();
    }
}

void AnalyticsClientTracking::setCommonProperties(const nlohmann::json& properties) {
    client_->registerSuperProperties(properties);
}

void AnalyticsClientTracking::clearCommonProperties() {
    client_->clearSuperProperties();
}

void AnalyticsClientTracking::resetAnalytics(std::function<void()> completion) {
    client_->reset();
    if (completion) {
        completion();
    }
}

}  // namespace qox::core
