#pragma once

#include "platform/observable.h"
#include "ui/dashboard/notification_bar.h"

#include <any>
#include <optional>

namespace qox::dashboard {

// The bar's state: at most one record, the newest. A click goes to that record's delegate
// (if it still exists), then the bar hides.
class NotificationBarModel {
  public:
    using Notification = NotificationBarController::Notification;

    platform::Observable<bool> hidden{true};
    const std::optional<Notification>& notification() const { return notification_; }

    // "ShowNotification": an object that is no record changes nothing.
    void showNotification(const std::any& object);
    // "HideNotification": no delegate is told.
    void hideNotification();
    void buttonClicked(NotificationBarAction button);

  private:
    std::optional<Notification> notification_;
};

}  // namespace qox::dashboard
