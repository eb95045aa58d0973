/*
 * Forwards each alert of the account flow to the kit's alert of the same name, adding the screen
 * and the event tracker fixed at construction where the kit's call takes them. Retry and answer
 * callbacks are passed on and never called here.
 */
#include "ui/account/kit_account_alerts.h"

namespace qox::ui::account {

KitAccountAlerts::KitAccountAlerts(kit::AlertContext context, kit::AppScreen from,
                                   std::shared_ptr<core::EventTracker> authenticationTracker)
    : context_(std::move(context)),
      from_(from),
      authenticationTracker_(std::move(authenticationTracker)) {}

std::shared_ptr<kit::Alert> KitAccountAlerts::alert() const {
    // A new alert is made for each message, from the same stored context.
    return kit::Alert::make(context_);
}

kit::Alert::SignInFailure KitAccountAlerts::failure(const Error& error) const {
    // Bundles the error with the screen and tracker, so failures shown through one instance carry
    // the same origin.
    return {from_, error, authenticationTracker_};
}

void KitAccountAlerts::showNoSubscription() {
    alert()->showNoSubscription();
}

void KitAccountAlerts::showSubscriptionRequired() {
    alert()->showSubscriptionRequired();
}

void KitAccountAlerts::showUserExpired() {
    // Login gives the login source; any other screen, such as Dashboard, counts as the app's
    // launch.
    alert()->showUserExpired(from_ == kit::AppScreen::Login ? kit::Alert::ExpirySource::login
                                                            : kit::Alert::ExpirySource::appLaunch);
}

void KitAccountAlerts::showUserDisabled() {
    alert()->showUserDisabled();
}

void KitAccountAlerts::showMigrateConsentFailed(std::function<void(bool loggedOut)> answer) {
    alert()->showMigrateConsentFailed(from_, authenticationTracker_, std::move(answer));
}

void KitAccountAlerts::showUserInfoFailed(const Error& error, std::function<void()> retry) {
    alert()->showUserInfoFailed(failure(error), std::move(retry));
}

void KitAccountAlerts::showVPNPasswordFailed(const Error& error, std::function<void()> retry) {
    alert()->showVPNPasswordFailed(failure(error), std::move(retry));
}

void KitAccountAlerts::showImportTokenFailed(const Error& error) {
    alert()->showImportTokenFailed(failure(error));
}

}  // namespace qox::ui::account
