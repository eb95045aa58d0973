/*
 * Builds the JSON properties of account and notification events and hands them to the given
 * tracker, with the retry and migration helpers sharing trackAction() and differing only in
 * property key and event.
 */
#include "core/account_event_emitters.h"

namespace qox::core {

void trackTopbarShown(EventTracker& tracker, const TopbarNotificationSummary& notification) {
    // Absent button titles are sent as empty strings, so the event has the same four members
    // whatever the notification holds.
    tracker.track(EventTracker::Event::appViewTopbar,
                  nlohmann::json{
                      {"message", notification.title + " " + notification.message},
                      {"primary_cta_title", notification.primaryButtonTitle.value_or("")},
                      {"secondary_cta_title", notification.secondaryButtonTitle.value_or("")},
                      {"persistent", notification.closeable},
                  });
}

void trackAction(EventTracker& tracker, const std::string& action, const std::string& value,
                 const std::string& key, EventTracker::Event event) {
    nlohmann::json properties = nlohmann::json::object();
    properties[key] = value;
    // Has to stay after the caller's key: operator[] overwrites, so swapping the two assignments
    // would change which one survives a clash.
    properties["action"] = action;
    tracker.track(event, properties);
}

void trackRetryFetchUserDetails(EventTracker& tracker, const std::string& action,
                                const std::string& method) {
    // The method travels as the value under "method", giving {"method": method, "action": action}.
    trackAction(tracker, action, method, "method",
                EventTracker::Event::appClickRetryFetchUserDetails);
}

void trackMigrationPopupShown(EventTracker& tracker, const std::string& action,
                              const std::string& loginVia) {
    trackAction(tracker, action, loginVia, "login_via", EventTracker::Event::appViewMigrationPopup);
}

void trackMigrationProceed(EventTracker& tracker, const std::string& action,
                           const std::string& loginVia) {
    trackAction(tracker, action, loginVia, "login_via", EventTracker::Event::appProceedMigration);
}

}  // namespace qox::core
