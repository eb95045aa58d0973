/*
 * Raises each account alert by making an alert from the stored context and calling its matching
 * method, so one object can raise several in turn. Sign-in failures also carry the screen and the
 * tracker given at construction.
 */
#include "ui/kit/kit_account_alerts.h"

namespace qox::kit {

void KitAccountAlerts::showNoSubscription() {
    Alert::make(context_)->showNoSubscription();
}

void KitAccountAlerts::showSubscriptionRequired() {
    Alert::make(context_)->showSubscriptionRequired();
}

void KitAccountAlerts::showUserExpired() {
    // The source was fixed at construction, so it names the flow this object serves, not the call.
    Alert::make(context_)->showUserExpired(expirySource_);
}

void KitAccountAlerts::showUserDisabled() {
    Alert::make(context_)->showUserDisabled();
}

void KitAccountAlerts::showMigrateConsentFailed(std::function<void(bool loggedOut)> answer) {
    Alert::make(context_)->showMigrateConsentFailed(from_, authenticationTracker_,
                                                    std::move(answer));
}

void KitAccountAlerts::showUserInfoFailed(const Error& error, std::function<void()> retry) {
    // failure() bundles the error with the screen and tracker; `retry` is handed over to the
    // alert.
    Alert::make(context_)->showUserInfoFailed(failure(error), std::move(retry));
}

void KitAccountAlerts::showVPNPasswordFailed(const Error& error, std::function<void()> retry) {
    Alert::make(context_)->showVPNPasswordFailed(failure(error), std::move(retry));
}

void KitAccountAlerts::showImportTokenFailed(const Error& error) {
    Alert::make(context_)->showImportTokenFailed(failure(error));
}

}  // namespace qox::kit
