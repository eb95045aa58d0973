/*
 * Decides whether a user may start a connection, shows the alert that goes with a refusal, and
 * posts the tab switches. Without an alert factory the answers are the same but nothing is shown.
 */
#include "ui/kit/connect_gate.h"

#include "ui/kit/app_main_tab.h"

namespace qox::kit {

ConnectGate::ConnectGate(std::shared_ptr<core::User> user, AlertFactory makeAlert,
                         platform::NotificationCenter* center)
    : user_(std::move(user)), makeAlert_(std::move(makeAlert)), center_(center) {}

bool ConnectGate::canUserConnect() const {
    // Tested before the expiry, so an expired account without a VPN name gets the no-subscription
    // alert.
    if (!user_ || user_->vpnUsername().empty()) {
        if (makeAlert_) makeAlert_()->showNoSubscription();
        return false;
    }
    if (isUserExpired()) {
        showSubscriptionExpiredAlert();
        return false;
    }
    return user_->status() == core::User::Status::Active;
}

bool ConnectGate::isUserExpired() const {
    return user_ && user_->status() == core::User::Status::Expired;
}

void ConnectGate::showSubscriptionExpiredAlert() const {
    if (makeAlert_) makeAlert_()->showSubscriptionExpired();
}

platform::NotificationCenter& ConnectGate::center() const {
    // A null center stands for the shared default one.
    return center_ ? *center_ : platform::NotificationCenter::defaultCenter();
}

void ConnectGate::showMenu() const {
    center().post(AppMainViewController::kAppShowController,
                  std::any(AppMainViewController::Tab::Tabs));
}

void ConnectGate::back() const {
    center().post(AppMainViewController::kAppShowController,
                  std::any(AppMainViewController::Tab::Dashboard));
}

}  // namespace qox::kit
