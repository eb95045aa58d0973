/*
 * Carries out the account choice made in a sheet opened outside the sign-in screen. The chosen
 * account goes to a new authentication flow; success leads to a profile reload, and a password
 * failure to an alert whose retry runs the same selection again.
 */
#include "ui/account/account_switch_completion.h"

#include "platform/log.h"

namespace qox::ui::account {

using qox::account::LoginError;
using qox::account::SelectionResult;
using qox::account::VPNAccount;

std::shared_ptr<AccountSwitchCompletion> AccountSwitchCompletion::create(
    Dependencies dependencies) {
    // The constructor is private, so make_shared cannot reach it; the object must still be owned
    // by a shared_ptr because didSelectAccount calls shared_from_this.
    return std::shared_ptr<AccountSwitchCompletion>(
        new AccountSwitchCompletion(std::move(dependencies)));
}

void AccountSwitchCompletion::didSelectAccount(const VPNAccount& account) {
    auto flow = deps_.userAuthentication ? deps_.userAuthentication() : nullptr;
    if (!flow) return;
    // The sheet is gone by the time the answer comes: the pending request keeps this alive.
    auto self = shared_from_this();
    flow->selectAccount(account, [self, account](SelectionResult result) {
        if (result.ok()) {
            if (self->deps_.profile) {
                // A failed reload is only logged: the account is already selected by then.
                self->deps_.profile->loadProfile([](const auto& profile) {
                    if (!profile) {
                        platform::Log::line(
                            "AccountSwitch",
                            "Profile refresh failed: " + profile.error().localizedDescription);
                    }
                });
            }
            return;
        }
        const LoginError& failure = *result.failure;
        if (failure.kind != LoginError::Kind::UnableToFetchPassword &&
            failure.kind != LoginError::Kind::UnableToDecryptPassword) {
            // Other failures end here without an alert.
            return;
        }
        if (!self->deps_.alerts) return;
        self->deps_.alerts->showVPNPasswordFailed(
            failure.toError(), [self, account] { self->didSelectAccount(account); });
    });
}

}  // namespace qox::ui::account
