#pragma once

#include "core/event_tracker.h"
#include "platform/notification_center.h"
#include "platform/observable.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

namespace qox::ui::account {

// The dashboard's refer-a-friend banner: its text, whether it hides (while a connection is
// being made, or while the connection detail is open), its analytics, and the click that opens
// the refer-a-friend tab.
class ReferFriendBannerModel {
  public:
    static constexpr const char* kConnectionDetailOpen = "ConnectionDetailOpen";

    ReferFriendBannerModel(std::function<std::string(const std::string&)> localized,
                           std::shared_ptr<core::EventTracker> tracker,
                           platform::NotificationCenter& center);

    platform::Observable<bool> hide{false};
    const std::string& message() const { return message_; }
    const std::string& buttonText() const { return buttonText_; }

    // The object of "ConnectionDetailOpen": a Boolean sets `hide`, anything else is ignored.
    void connectionDetailToggle(const std::any& object);
    // The object of "VPNStateNotification": an engine ConnectionInfo; the states that end or
    // settle a connection show the banner, Connecting hides it, the others leave it.
    void engineStateChanged(const std::any& object);

    void viewWillAppear();
    void messageClicked();

  private:
    nlohmann::json properties(bool click) const;

    std::string message_;
    std::string buttonText_;
    std::shared_ptr<core::EventTracker> tracker_;
    platform::NotificationCenter& center_;
};

}  // namespace qox::ui::account
