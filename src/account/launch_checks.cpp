// The launch-time check of a login left signed in by an earlier run.
#include "account/user_authentication.h"

namespace qox::account {

namespace {

using Kind = AppLaunchCase::Kind;

// For the kinds that carry an Error. VpnPasswordError carries a LoginError instead and is built in
// selectForLaunch().
AppLaunchCase withError(Kind kind, Error error) {
    return AppLaunchCase{kind, std::move(error), std::nullopt};
}

}  // namespace

// A failed token migration ends the launch check at once, with the flag set; a successful one
// clears the flag and goes on to the check of the signed-in user.
void UserAuthentication::handleTokenMigrationResult(Result<MigrateTokenResponseModel> result,
                                                    LaunchCompletion completion) {
    if (!result) {
        deps_.user->setIsUserNotMigratedToFA(true);
        completion(withError(Kind::MigrateToFAError, result.error()));
        return;
    }
    deps_.user->setIsUserNotMigratedToFA(false);
    checkSignedInUserAfterTokenMigration(std::move(completion));
}

// The password is requested when none is stored or the email migration is still marked as open.
// With a username, a stored password and a cleared flag, the check reaches Authenticated without
// any request.
void UserAuthentication::checkSignedInUser(LaunchCompletion completion) {
    if (!deps_.user->vpnPassword() || deps_.user->isUserNotMigratedToEmail()) {
        verifyVPNPassword(std::move(completion));
    } else {
        ensureVPNCredentials(std::move(completion));
    }
}

void UserAuthentication::checkSignedInUserAfterTokenMigration(LaunchCompletion completion) {
    checkSignedInUser(std::move(completion));
}

void UserAuthentication::verifyVPNPassword(LaunchCompletion completion) {
    const std::string username = deps_.user->vpnUsername();
    // The request needs both values. If one is missing, the check goes on with what is stored.
    if (username.empty() || deps_.user->uuid().empty()) {
        ensureVPNCredentials(std::move(completion));
        return;
    }
    // The captured self keeps this object alive until the reply, so it must be owned by a
    // shared_ptr. The lambda is mutable so that it can move the completion on, which makes it good
    // for one call.
    requestVPNPassword(username, [self = shared_from_this(), completion = std::move(completion)](
                                     PasswordCheckOutcome outcome) mutable {
        self->handlePasswordCheck(std::move(outcome), std::move(completion));
    });
}

// Each branch passes the completion on once. A failed request is not reported as such: with a
// username and password stored, the launch still ends as Authenticated, and the flag sends a later
// checkSignedInUser() back to verifyVPNPassword().
void UserAuthentication::handlePasswordCheck(PasswordCheckOutcome outcome,
                                             LaunchCompletion completion) {
    switch (outcome.kind) {
        case PasswordCheckOutcome::Kind::passwordReceived:
            deps_.user->setIsUserNotMigratedToEmail(false);
            ensureVPNCredentials(std::move(completion));
            return;
        case PasswordCheckOutcome::Kind::notMigratedToEmail:
            deps_.alerts->showMigrateConsentFailed(
                [self = shared_from_this(), completion = std::move(completion)](bool loggedOut) {
                    // "logout" has signed the user out: nothing more may run for this login.
                    if (loggedOut) {
                        completion(AppLaunchCase{Kind::NotLoggedIn, {}, {}});
                        return;
                    }
                    // The completion is copied here, as this lambda is not mutable.
                    self->proceedWithEmailMigration(completion);
                });
            return;
        case PasswordCheckOutcome::Kind::failed:
            deps_.user->setIsUserNotMigratedToEmail(true);
            ensureVPNCredentials(std::move(completion));
            return;
    }
}

void UserAuthentication::proceedWithEmailMigration(LaunchCompletion completion) {
    migrateToEmail([self = shared_from_this(),
                    completion = std::move(completion)](EmailMigrationOutcome outcome) mutable {
        self->handleEmailMigration(std::move(outcome), std::move(completion));
    });
}

// Finding no matching account keeps the migration open but lets the launch go on; a failed
// migration ends it with MigrateToEmailError.
void UserAuthentication::handleEmailMigration(EmailMigrationOutcome outcome,
                                              LaunchCompletion completion) {
    switch (outcome.kind) {
        case EmailMigrationOutcome::Kind::migrated:
            // Cleared before the credentials are checked, as is done when the password arrives
            // without a migration.
            deps_.user->setIsUserNotMigratedToEmail(false);
            showMigrationCompleteNotice();
            ensureVPNCredentials(std::move(completion));
            return;
        case EmailMigrationOutcome::Kind::noMatchingAccount:
            deps_.user->setIsUserNotMigratedToEmail(true);
            ensureVPNCredentials(std::move(completion));
            return;
        case EmailMigrationOutcome::Kind::failed:
            deps_.user->setIsUserNotMigratedToEmail(true);
            // The fallback makes sure that this kind carries an error even when the outcome has
            // none.
            completion(withError(Kind::MigrateToEmailError,
                                 outcome.error.value_or(Error{"UserAuthentication", 0, "", {}})));
            return;
    }
}

// Where the paths of the check meet. A username without a password selects the stored account, and
// no username with no accounts fetches the profile. Any other combination counts as Authenticated
// without a request.
void UserAuthentication::ensureVPNCredentials(LaunchCompletion completion) {
    const bool hasUsername = !deps_.user->vpnUsername().empty();
    if (hasUsername && !deps_.user->vpnPassword()) {
        selectStoredAccount(std::move(completion));
        return;
    }
    if (!hasUsername && vpnAccounts().empty()) {
        // Runs in two stages: handleSignInProfile() first processes the fetched profile and stores
        // its account, and only then does handleLaunchProfile() read the accounts.
        requestProfile([self = shared_from_this(),
                        completion = std::move(completion)](Result<Profile> profile) mutable {
            self->handleSignInProfile(
                std::move(profile),
                [self, completion = std::move(completion)](Result<Profile> stored) mutable {
                    self->handleLaunchProfile(std::move(stored), std::move(completion));
                });
        });
        return;
    }
    completion(AppLaunchCase{Kind::Authenticated, {}, {}});
}

void UserAuthentication::selectStoredAccount(LaunchCompletion completion) {
    auto account = currentAccount();
    // A username can be stored while no current account is found; there is then nothing to select,
    // and the launch ends with InvalidUserDetails.
    if (!account) {
        completion(AppLaunchCase{Kind::InvalidUserDetails, {}, {}});
        return;
    }
    selectForLaunch(*account, std::move(completion));
}

// Reduces a selection to a launch outcome. Only the presence of a password decides; the password
// itself is not passed on, while a failure travels in loginError and error stays empty.
void UserAuthentication::selectForLaunch(const VPNAccount& account, LaunchCompletion completion) {
    selectAccount(account, [completion = std::move(completion)](SelectionResult result) {
        if (result.ok()) {
            completion(AppLaunchCase{Kind::Authenticated, {}, {}});
        } else {
            completion(AppLaunchCase{Kind::VpnPasswordError, {}, result.failure});
        }
    });
}

void UserAuthentication::handleLaunchProfile(Result<Profile> result, LaunchCompletion completion) {
    if (!result) {
        completion(withError(Kind::UserInfoError, result.error()));
        return;
    }
    // Read from the stored accounts, not from the result, so this must run after the profile was
    // stored. A valid profile that leaves no account leads to Payment.
    const auto accounts = vpnAccounts();
    if (accounts.empty()) {
        completion(AppLaunchCase{Kind::Payment, {}, {}});
        return;
    }
    // The fetched profile stored its account: make it the current one so the check reports.
    selectForLaunch(accounts.front(), std::move(completion));
}

}  // namespace qox::account
