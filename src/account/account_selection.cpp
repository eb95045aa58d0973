// The current VPN account: its password, its stored fields and the SDK credential.
#include "account/user_authentication.h"

#include "core/decryption.h"
#include "platform/log.h"

namespace qox::account {

namespace {

using Event = core::EventTracker::Event;
using PasswordReply = api::HttpResponseModel<PasswordResponseModel>;

}  // namespace

// Fetches and decrypts the password for selectAccount and requestVPNPassword. It stores no
// password itself, but it does update the user's not-migrated flag, so even a mere check can
// change that. Each path through the reply calls the handler once, with either a password or a
// failure.
void UserAuthentication::sendPasswordRequest(const std::string& username,
                                             SelectionCompletion handler) {
    const nlohmann::json parameters = {{"username", username}, {"device_type", "mac"}};
    // The callback holds a shared pointer to this object, which keeps it alive until the reply
    // comes. The object must already be owned by a shared_ptr, or shared_from_this throws.
    deps_.networkingManager->get<PasswordReply>(
        api::Endpoint::Password, parameters, std::nullopt,
        [self = shared_from_this(), username,
         handler = std::move(handler)](Result<PasswordReply> result) {
            if (result) {
                // The reply can arrive well and still fail here. That path returns before the
                // migration flag is touched and before any event is tracked.
                auto password = core::rsaDecrypted(result.value().body.secret, self->deps_.secrets);
                if (!password) {
                    handler(
                        SelectionResult{std::nullopt, LoginError::unableToDecryptPassword(
                                                          password.error().localizedDescription)});
                    return;
                }
                // The handler runs before the flag is cleared, so whatever it calls directly still
                // sees the flag's earlier value.
                handler(SelectionResult{password.value(), std::nullopt});
                self->deps_.user->setIsUserNotMigratedToEmail(false);
                return;
            }
            const Error& error = result.error();
            // Only this code raises the flag; other errors leave it as it was. Here it is set
            // before the handler runs, unlike on the success path.
            if (error.code == kNotMigratedToEmailCode) {
                self->deps_.user->setIsUserNotMigratedToEmail(true);
            }
            self->deps_.eventTracker->track(Event::appFailFetchAccountInfo,
                                            nlohmann::json{{"login_via", "login"},
                                                           {"username", username},
                                                           {"method", "email"},
                                                           {"reason", error.localizedDescription},
                                                           {"code", error.code}});
            handler(SelectionResult{std::nullopt, LoginError::unableToFetchPassword(error)});
        });
}

// Makes the account current in two steps: its user name is stored at once, and the password, the
// remaining fields and the credential follow when the reply arrives.
void UserAuthentication::selectAccount(const VPNAccount& account, SelectionCompletion completion) {
    // The account before is left behind in the store's last good copy too, so a damaged file
    // rebuilt from it never brings it back.
    (void)deps_.user->defaults()->performForgetting(
        [&] { deps_.user->setVpnUsername(account.username); });
    sendPasswordRequest(
        account.username, [self = shared_from_this(), account,
                           completion = std::move(completion)](SelectionResult result) {
            // Storage and credential come before the two notifications, so observers that read
            // them find the new account already in place.
            if (result.ok()) {
                self->storeSelectedAccount(account, *result.password);
                self->applyVPNCredential(account, *result.password);
                self->center().post(kVPNAccountDidChange);
                self->center().post(core::PreservedPreferences::kPreferencesRefreshed);
            } else {
                // The user name stays (re-selection and the launch check read it), but the
                // previous account's password must not be paired with it by any later dial.
                (void)self->deps_.user->keychain()->remove(
                    self->deps_.user->keychainItemKey(core::User::kVpnPasswordItem));
                // The credential holder may be absent; then there is only the keychain item to
                // remove.
                if (self->deps_.credentials) {
                    self->deps_.credentials->clearCredential();
                }
            }
            // Runs last on both branches, after the state has settled. The result is moved only
            // here because the lines above still read the password from it.
            completion(std::move(result));
        });
}

// Asks whether a password can be had for the user name, without selecting the account: the
// password is dropped and only the kind of outcome is passed on.
void UserAuthentication::requestVPNPassword(const std::string& username,
                                            PasswordCheckCompletion completion) {
    sendPasswordRequest(username, [completion = std::move(completion)](SelectionResult result) {
        using Kind = PasswordCheckOutcome::Kind;
        if (result.ok()) {
            completion(PasswordCheckOutcome{Kind::passwordReceived, std::nullopt});
            return;
        }
        const LoginError& failure = *result.failure;
        // Both the kind and the code must match. A decryption failure has a kind of its own and so
        // ends as `failed`, with its error attached; the not-migrated outcome carries no error
        // because its kind says enough.
        if (failure.kind == LoginError::Kind::UnableToFetchPassword &&
            failure.code() == kNotMigratedToEmailCode) {
            completion(PasswordCheckOutcome{Kind::notMigratedToEmail, std::nullopt});
            return;
        }
        completion(PasswordCheckOutcome{Kind::failed, failure.toError()});
    });
}

void UserAuthentication::storeSelectedAccount(const VPNAccount& account,
                                              const std::string& password) {
    auto& user = *deps_.user;
    // The earlier account's fields go from the last good copy as well.
    (void)user.defaults()->performForgetting([&] {
        user.setVpnUsername(account.username);
        // A failure here does not stop the selection: the fields below are still written, and
        // applyVPNCredential receives the password from the reply, not from the keychain.
        if (auto stored = user.setVpnPassword(password); !stored) {
            // The next launch finds no password and selects the account again.
            platform::Log::line("UserAuthentication", "The VPN password could not be kept: " +
                                                          stored.error().localizedDescription);
        }
        user.setBillingCycle(account.billingCycle);
        user.setPaymentGateway(account.paymentGateway);
        user.setExpiryDate(account.expiryDate);
        user.setExpiryReason(account.expiryReason);
        // A raw status that maps to no known value is not written.
        if (auto status = core::User::statusFromRaw(account.status)) {
            user.setStatus(*status);
        }
    });
}

// Hands the account to the credential holder, if there is one, and names the user to the event
// tracker in either case. The tracker gets the user's id, the user name and the test group, not
// the password.
void UserAuthentication::applyVPNCredential(const VPNAccount& account,
                                            const std::string& password) {
    if (deps_.credentials) {
        deps_.credentials->setCredential(account.username, password);
    }
    deps_.eventTracker->identify(
        deps_.user->uuid(), account.username,
        core::PreservedPreferences::rawValue(deps_.preference->userTestGroup()));
}

}  // namespace qox::account
