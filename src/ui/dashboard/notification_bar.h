#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qox::dashboard {

inline constexpr const char* kShowNotification = "ShowNotification";
inline constexpr const char* kHideNotification = "HideNotification";

class NotificationBarDelegate;

// The record a screen posts with "ShowNotification" for the bar at the top of the window.
class NotificationBarController {
  public:
    enum class Color { Red, Yellow, Green };
    struct Rgb {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const Rgb&) const = default;
    };
    static Rgb rgb(Color color);

    enum class Button { primary = 0, secondary = 1, close = 2 };

    struct Notification {
        std::string id;
        std::string title;
        std::string message;
        std::optional<std::string> primaryButtonTitle;
        std::optional<std::string> secondaryButtonTitle;
        bool closeable = true;
        Color color = Color::Red;
        // Weak: the screen that posted the item owns the bar's callbacks, not the reverse.
        std::weak_ptr<NotificationBarDelegate> delegate;
        std::optional<std::string> info;
        bool isFromExpire = false;
    };

    // The bar's text: the title, one space unless the item is the expiry notice, the message.
    static std::string makeMessage(const Notification& notification);
};

using NotificationBarAction = NotificationBarController::Button;

// Told which button of its item the user pressed.
class NotificationBarDelegate {
  public:
    virtual ~NotificationBarDelegate() = default;
    virtual void notificationBarButtonClicked(
        NotificationBarAction button,
        const NotificationBarController::Notification& notification) = 0;
};

}  // namespace qox::dashboard
