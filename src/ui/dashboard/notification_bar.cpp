/*
 * Supplies the bar's background colours, as components from 0 to 1, and its plain text.
 */
#include "ui/dashboard/notification_bar.h"

namespace qox::dashboard {

NotificationBarController::Rgb NotificationBarController::rgb(Color color) {
    switch (color) {
        case Color::Red:
            return {0.98, 0.41, 0.38};
        case Color::Yellow:
            return {0.10, 0.94, 0.80};
        case Color::Green:
            return {0.40, 0.82, 0.60};
    }
    // Reached only by a value outside the enumeration, which gets the red.
    return {0.98, 0.41, 0.38};
}

// "A" and "B" give "A B", or "AB" for an expiry notice.
std::string NotificationBarController::makeMessage(const Notification& notification) {
    return notification.title + (notification.isFromExpire ? "" : " ") + notification.message;
}

}  // namespace qox::dashboard
