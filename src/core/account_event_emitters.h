#pragma once

#include "core/event_tracker.h"

#include <optional>
#include <string>

namespace qox::core {

// What the analytics event of a shown top-bar notification needs to know about it.
struct TopbarNotificationSummary {
    std::string title;
    std::string message;
    std::optional<std::string> primaryButtonTitle;
    std::optional<std::string> secondaryButtonTitle;
    bool closeable = false;
};

// The account service's analytics events, sent through its tracker.

// "app_view_topbar" with "message" = title, one blank, message.
void trackTopbarShown(EventTracker& tracker, const TopbarNotificationSummary& notification);
// `event` with {key: value, "action": action}; a key of "action" loses to the action.
void trackAction(EventTracker& tracker, const std::string& action, const std::string& value,
                 const std::string& key, EventTracker::Event event);
void trackRetryFetchUserDetails(EventTracker& tracker, const std::string& action,
                                const std::string& method);
void trackMigrationPopupShown(EventTracker& tracker, const std::string& action,
                              const std::string& loginVia);
void trackMigrationProceed(EventTracker& tracker, const std::string& action,
                           const std::string& loginVia);

}  // namespace qox::core
