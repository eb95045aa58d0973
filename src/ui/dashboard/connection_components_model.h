#pragma once

#include "core/event_tracker.h"
#include "ui/dashboard/dashboard_services.h"
#include "ui/dashboard/notification_bar.h"

#include <nlohmann/json.hpp>

namespace qox::dashboard {

// The connect screen's account check, analytics events and renewal page.
class ConnectionComponentsModel {
  public:
    explicit ConnectionComponentsModel(DashboardServices services)
        : services_(std::move(services)) {}

    // True only for the status "expired"; no or an unreadable status is not expired.
    bool isSubscriptionExpired() const;
    void trackTroubleshootShown(const std::string& vpnState, bool isTimeout,
                                const std::optional<nlohmann::json>& properties) const;
    void trackTroubleshootStarted(const std::string& vpnState, const std::string& action,
                                  const std::optional<nlohmann::json>& properties) const;
    void trackTroubleshootCancelled(const std::optional<nlohmann::json>& properties) const;
    void trackTopbarShown(const NotificationBarController::Notification& notification) const;
    void trackTopbarClosed(const std::string& message, const std::string& primaryTitle,
                           const std::string& secondaryTitle) const;
    void track(core::EventTracker::Event event, nlohmann::json properties) const;
    void openRenewalPage() const;
    // Opens a page after the application's query items; false when it cannot be built.
    bool openDecorated(const std::string& url) const;

  private:
    DashboardServices services_;
};

}  // namespace qox::dashboard
