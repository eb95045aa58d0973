#pragma once

#include "account/account_alerts.h"
#include "ui/kit/alert.h"

namespace qox::kit {

// The account flow's alerts, shown as the catalogue's, raised from one screen.
class KitAccountAlerts : public account::AccountAlerts {
  public:
    // `authenticationTracker` is the sign-in service's tracker (the failure events go there).
    KitAccountAlerts(AlertContext context, AppScreen from, Alert::ExpirySource expirySource,
                     std::shared_ptr<core::EventTracker> authenticationTracker)
        : context_(std::move(context)),
          from_(from),
          expirySource_(expirySource),
          authenticationTracker_(std::move(authenticationTracker)) {}
    // The expiry source follows the screen: the sign-in screen's, else the launch check's.
    KitAccountAlerts(AlertContext context, AppScreen from,
                     std::shared_ptr<core::EventTracker> authenticationTracker)
        : KitAccountAlerts(std::move(context), from,
                           from == AppScreen::Login ? Alert::ExpirySource::login
                                                    : Alert::ExpirySource::appLaunch,
                           std::move(authenticationTracker)) {}

    void showNoSubscription() override;
    void showSubscriptionRequired() override;
    void showUserExpired() override;
    void showUserDisabled() override;
    void showMigrateConsentFailed(std::function<void(bool loggedOut)> answer) override;
    void showUserInfoFailed(const Error& error, std::function<void()> retry) override;
    void showVPNPasswordFailed(const Error& error, std::function<void()> retry) override;
    void showImportTokenFailed(const Error& error) override;

  private:
    Alert::SignInFailure failure(const Error& error) const {
        return {from_, error, authenticationTracker_};
    }

    AlertContext context_;
    AppScreen from_;
    Alert::ExpirySource expirySource_;
    std::shared_ptr<core::EventTracker> authenticationTracker_;
};

}  // namespace qox::kit
