#pragma once

#include "core/notification_bar_notice.h"

#include <string>

namespace qox::dashboard {

using core::kHideNotification;
using core::kShowNotification;
using NotificationBarDelegate = core::NotificationBarDelegate;

// The record a screen posts with "ShowNotification" for the bar at the top of the window.
class NotificationBarController {
  public:
    using Color = core::NotificationBarColor;
    struct Rgb {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const Rgb&) const = default;
    };
    static Rgb rgb(Color color);

    using Button = core::NotificationBarButton;
    using Notification = core::NotificationBarNotice;

    // The bar's text: the title, one space unless the item is the expiry notice, the message.
    static std::string makeMessage(const Notification& notification);
};

using NotificationBarAction = NotificationBarController::Button;

}  // namespace qox::dashboard
