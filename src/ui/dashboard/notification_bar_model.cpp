/*
 * Keeps the current notice and the hidden flag in step.
 */
#include "ui/dashboard/notification_bar_model.h"

namespace qox::dashboard {

void NotificationBarModel::showNotification(const std::any& object) {
    const auto* record = std::any_cast<Notification>(&object);
    if (!record) return;
    // Stored before the flag changes, so an observer of hidden already finds the new record.
    notification_ = *record;
    hidden.set(false);
}

void NotificationBarModel::hideNotification() {
    notification_.reset();
    hidden.set(true);
}

void NotificationBarModel::buttonClicked(NotificationBarAction button) {
    if (!notification_) return;
    // The copy stays valid even if the delegate replaces or clears notification_ during the call.
    const auto shown = *notification_;
    if (const auto delegate = shown.delegate.lock()) {
        delegate->notificationBarButtonClicked(button, shown);
    }
    hideNotification();
}

}  // namespace qox::dashboard
