#pragma once

#include "platform/error.h"

#include <functional>

namespace qox::account {

// The modal alerts the account flow shows. The UI kit's alert catalogue implements them; the
// flow decides only which alert and what its buttons do next.
class AccountAlerts {
  public:
    virtual ~AccountAlerts() = default;

    virtual void showNoSubscription() = 0;
    virtual void showSubscriptionRequired() = 0;
    virtual void showUserExpired() = 0;
    virtual void showUserDisabled() = 0;
    // "proceed" answers false; "logout" signs the user out first and then answers true. The
    // alert ends only by one of its buttons.
    virtual void showMigrateConsentFailed(std::function<void(bool loggedOut)> answer) = 0;
    // The sign-in failure alert: "retry" runs `retry`, the other button signs out.
    virtual void showUserInfoFailed(const Error& error, std::function<void()> retry) = 0;
    virtual void showVPNPasswordFailed(const Error& error, std::function<void()> retry) = 0;
    virtual void showImportTokenFailed(const Error& error) = 0;
};

}  // namespace qox::account
