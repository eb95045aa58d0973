#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qox::core {

// "ShowNotification" and "HideNotification": the banner at the top of the signed-in window.
inline constexpr const char* kShowNotification = "ShowNotification";
inline constexpr const char* kHideNotification = "HideNotification";

enum class NotificationBarColor { Red, Yellow, Green };
enum class NotificationBarButton { primary = 0, secondary = 1, close = 2 };

struct NotificationBarNotice;

// Told which button of its notice the user pressed.
class NotificationBarDelegate {
  public:
    virtual ~NotificationBarDelegate() = default;
    virtual void notificationBarButtonClicked(NotificationBarButton button,
                                              const NotificationBarNotice& notification) = 0;
};

// The one record every sender posts as the object of "ShowNotification" (the connect screen,
// the account flow); anything else posted under that name is not shown.
struct NotificationBarNotice {
    std::string id;
    std::string title;
    std::string message;
    std::optional<std::string> primaryButtonTitle;
    std::optional<std::string> secondaryButtonTitle;
    bool closeable = true;
    NotificationBarColor color = NotificationBarColor::Red;
    // Weak: the sender owns its callbacks, not the bar; none for a notice without actions.
    std::weak_ptr<NotificationBarDelegate> delegate;
    std::optional<std::string> info;
    bool isFromExpire = false;
};

}  // namespace qox::core
