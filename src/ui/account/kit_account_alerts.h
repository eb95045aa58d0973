#pragma once

#include "account/account_alerts.h"
#include "ui/kit/alert.h"
#include "ui/kit/app_screen.h"

#include <memory>

namespace qox::ui::account {

// The account flow's alerts from the kit's catalogue. `from` is the screen the failures are
// reported for (Login for the sign-in screen, Dashboard for the launch-time check).
class KitAccountAlerts : public qox::account::AccountAlerts {
  public:
    KitAccountAlerts(kit::AlertContext context, kit::AppScreen from,
                     std::shared_ptr<core::EventTracker> authenticationTracker);

    void showNoSubscription() override;
    void showSubscriptionRequired() override;
    void showUserExpired() override;
    void showUserDisabled() override;
    void showMigrateConsentFailed(std::function<void(bool loggedOut)> answer) override;
    void showUserInfoFailed(const Error& error, std::function<void()> retry) override;
    void showVPNPasswordFailed(const Error& error, std::function<void()> retry) override;
    void showImportTokenFailed(const Error& error) override;

  private:
    std::shared_ptr<kit::Alert> alert() const;
    kit::Alert::SignInFailure failure(const Error& error) const;

    kit::AlertContext context_;
    kit::AppScreen from_;
    std::shared_ptr<core::EventTracker> authenticationTracker_;
};

}  // namespace qox::ui::account
