#pragma once

#include "platform/bundle.h"
#include "platform/clock.h"
#include "ui/kit/alert.h"
#include "ui/support/connection_rating_form.h"
#include "ui/support/dashboard_feedback_model.h"
#include "ui/support/feedback_container_model.h"
#include "ui/support/troubleshoot_screen.h"

#include <memory>

namespace qox::support {

// What the troubleshooting page, the feedback button, its prompt and the rating sheet reach.
// The app fills every member.
struct FeedbackServices {
    // Stores, tracker, workspace, links, timers, the SDK's status, the sign-out and the alerts.
    kit::AlertContext context;
    // The shipped dislike reasons and the data folder their copy goes to.
    std::shared_ptr<const platform::Bundle> bundle;
    ConnectionInfoSource connectionInfo;
    ConnectionRatingModel::TicketPost ticketPost;
    TroubleshootModel::AccountCheck accountCheck;
    std::shared_ptr<const platform::Clock> clock;

    platform::NotificationCenter& center() const { return context.notificationCenter(); }
    TroubleshootScreen::Services troubleshoot() const;
    DashboardFeedbackModel::Services prompt() const;
    ConnectionRatingModel::Services rating() const;
    FeedbackContainerModel::Services container() const;
};

}  // namespace qox::support
