/*
 * Cuts the common service bundle into the smaller ones the feedback screens and models take. The
 * button and the prompt draw on the same context, so an answer booked by one is seen by the other
 * through the shared preferences.
 */
#include "ui/support/feedback_services.h"

namespace qox::support {

TroubleshootScreen::Services FeedbackServices::troubleshoot() const {
    TroubleshootScreen::Services services;
    services.model.appPreference = context.appPreferences;
    services.model.preservedPreference = context.preservedPreferences;
    services.model.eventTracker = context.eventTracker;
    services.model.user = context.user;
    services.model.accountCheck = accountCheck;
    services.workspace = context.workspace;
    services.webLinks = context.webLinks;
    services.queryItems = context.queryItems;
    services.linkSalt = context.linkSalt;
    // A plain pointer that owns nothing: the notification center has to outlive the screen using
    // it.
    services.center = &center();
    services.signOut = context.signOut;
    return services;
}

DashboardFeedbackModel::Services FeedbackServices::prompt() const {
    // Filled by position, so the order must follow the fields of DashboardFeedbackModel::Services.
    return {context.appPreferences, context.preservedPreferences,
            context.eventTracker,   context.user,
            connectionInfo,         clock};
}

ConnectionRatingModel::Services FeedbackServices::rating() const {
    return {context.eventTracker, context.appManager, connectionInfo, ticketPost};
}

FeedbackContainerModel::Services FeedbackServices::container() const {
    return {context.appPreferences, context.preservedPreferences, context.vpn, context.timers};
}

}  // namespace qox::support
