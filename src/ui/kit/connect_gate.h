#pragma once

#include "core/user.h"
#include "platform/notification_center.h"
#include "ui/kit/alert.h"

#include <functional>
#include <memory>

namespace qox::kit {

// The empty base of screen models.
class BaseViewModel {
  public:
    virtual ~BaseViewModel() = default;
};

// The account check every user-started connection runs first, and the two tab actions the
// screens share. Reads the stored user afresh at each call.
class ConnectGate {
  public:
    using AlertFactory = std::function<std::shared_ptr<Alert>()>;

    ConnectGate(std::shared_ptr<core::User> user, AlertFactory makeAlert,
                platform::NotificationCenter* center = nullptr);

    // No or an empty VPN user name: the no-subscription alert, false. Expired: the
    // subscription-expired alert, false. Active: true. Anything else: false, silently.
    bool canUserConnect() const;
    bool isUserExpired() const;
    void showSubscriptionExpiredAlert() const;

    // "AppShowController" with the tab list, and with the dashboard.
    void showMenu() const;
    void back() const;

  private:
    platform::NotificationCenter& center() const;

    std::shared_ptr<core::User> user_;
    AlertFactory makeAlert_;
    platform::NotificationCenter* center_;
};

}  // namespace qox::kit
