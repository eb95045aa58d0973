#pragma once

#include "ui/support/feedback_services.h"

namespace qox::support {

// Puts the troubleshooting page ("Main", "TroubleshootViewController": the dashboard content
// area's tab 1), the feedback button ("Main", "FeedbackContainerController": the connect
// screen's corner) and its prompt ("Main", "DashboardFeedbackController", shown by the segue
// "segueFeedback") into the kit's registries.
void registerFeedbackScenes(FeedbackServices services);

}  // namespace qox::support
