/*
 * Carries a sign-in from its authentication outcome to a completed login. The outcome either
 * completes it at once, opens the account selection, or selects the first stored account, whose
 * result may lead on to the consent for e-mail migration. The delegate is told when the
 * asynchronous steps begin and end, and is skipped once it is gone. Callbacks hold the model
 * weakly, so each one settles for itself what must still happen without the model.
 */
#include "account/login_model.h"

namespace qox::account {

namespace {

bool isNotMigratedToEmail(const LoginError& failure) {
    // The kind is checked first because code() returns the case's own number for other kinds, and
    // that must not be compared with a request code.
    return failure.kind == LoginError::Kind::UnableToFetchPassword &&
           failure.code() == UserAuthentication::kNotMigratedToEmailCode;
}

bool isPasswordFailure(const LoginError& failure) {
    return failure.kind == LoginError::Kind::UnableToFetchPassword ||
           failure.kind == LoginError::Kind::UnableToDecryptPassword;
}

}  // namespace

std::shared_ptr<LoginModel> LoginModel::create(Dependencies dependencies) {
    // The constructor is private, so std::make_shared cannot reach it. The model must be owned by
    // a shared_ptr, as weak_from_this() yields an empty pointer otherwise and the callbacks would
    // take the model for gone.
    auto model = std::shared_ptr<LoginModel>(new LoginModel(std::move(dependencies)));
    model->loadSavedCredentials();
    return model;
}

LoginModel::LoginModel(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void LoginModel::loadSavedCredentials() {
    username.set(deps_.userPreference->loginUsername());
    password.set(deps_.userPreference->loginPassword());
}

void LoginModel::busy() {
    if (auto delegate = delegate_.lock()) {
        delegate->setRequestInProcess(true);
        delegate->setEnableAuthentication(false);
        delegate->hideActivityIndicator();
    }
}

void LoginModel::idle() {
    if (auto delegate = delegate_.lock()) {
        delegate->setRequestInProcess(false);
        delegate->setEnableAuthentication(true);
        delegate->hideActivityIndicator();
    }
}

void LoginModel::handleAuthentication(const AuthenticationCase& outcome) {
    switch (outcome.kind) {
        case AuthenticationCase::Kind::NoSubscription:
            deps_.userAuthentication->completeLogin();
            return;
        case AuthenticationCase::Kind::SingleSubscription: {
            const auto accounts = deps_.preference->vpnAccounts<VPNAccount>();
            // Returns before busy(), since no callback would follow to release the screen again.
            if (accounts.empty()) {
                return;
            }
            busy();
            std::weak_ptr<LoginModel> weak = weak_from_this();
            // Shared copies of these two let the callback decide on the alert after the model has
            // been destroyed.
            auto alerts = deps_.alerts;
            auto userPreference = deps_.userPreference;
            deps_.userAuthentication->selectAccount(
                accounts.front(), [weak, alerts, userPreference](SelectionResult result) {
                    if (auto self = weak.lock()) {
                        self->handleSelection(result);
                        return;
                    }
                    // Gone with its screen: only the alert that needs no screen state remains.
                    if (!result.ok() && isPasswordFailure(*result.failure) &&
                        !isNotMigratedToEmail(*result.failure) &&
                        userPreference->clientType() == core::User::ClientType::Empty) {
                        alerts->showSubscriptionRequired();
                    }
                });
            return;
        }
        case AuthenticationCase::Kind::MultipleSubscription:
            if (auto delegate = delegate_.lock()) {
                delegate->showAccountSelection();
            }
            return;
        case AuthenticationCase::Kind::UserInfoError:
        case AuthenticationCase::Kind::AuthError:
            return;
    }
}

void LoginModel::handleSelection(const SelectionResult& result) {
    // Runs before any branch, so a failure that matches none of the cases below still releases the
    // screen. The migration path sets the busy state again itself.
    idle();
    if (result.ok()) {
        deps_.userAuthentication->completeLogin();
        return;
    }
    const LoginError& failure = *result.failure;
    // Must come before the password check: this failure is also an UnableToFetchPassword and would
    // otherwise end in the alert or a completed login.
    if (isNotMigratedToEmail(failure)) {
        requestMigrationConsent(deps_.userPreference, deps_.userAuthentication);
        return;
    }
    if (isPasswordFailure(failure)) {
        if (deps_.userPreference->clientType() == core::User::ClientType::Empty) {
            deps_.alerts->showSubscriptionRequired();
        } else {
            // A missing password does not stop the login when the user record holds a client type
            // other than Empty.
            deps_.userAuthentication->completeLogin();
        }
    }
}

void LoginModel::requestMigrationConsent(std::shared_ptr<core::User> user,
                                         std::shared_ptr<UserAuthentication> userAuthentication) {
    // The busy state spans both the alert and the migration request; it ends either on logging out
    // or when the outcome arrives.
    busy();
    std::weak_ptr<LoginModel> weak = weak_from_this();
    deps_.alerts->showMigrateConsentFailed([weak, user, userAuthentication](bool loggedOut) {
        if (loggedOut) {
            // Signed out by the alert: the migration must not run and complete a sign-in.
            if (auto self = weak.lock()) {
                self->idle();
            }
            return;
        }
        // The user record and the service are captured strongly, so the migration runs and its
        // flag is stored even if the screen's model has gone.
        userAuthentication->migrateToEmail(
            [weak, user, userAuthentication](EmailMigrationOutcome outcome) {
                auto self = weak.lock();
                if (self) {
                    self->idle();
                }
                switch (outcome.kind) {
                    case EmailMigrationOutcome::Kind::migrated:
                        user->setIsUserNotMigratedToEmail(false);
                        userAuthentication->showMigrationCompleteNotice();
                        // Completing the login needs a live model, while the flag and the notice
                        // above do not.
                        if (self) {
                            self->deps_.userAuthentication->completeLogin();
                        }
                        return;
                    case EmailMigrationOutcome::Kind::noMatchingAccount:
                        // The request went through but there was no current account to select
                        // again, so the flag is cleared and the login is not completed here.
                        user->setIsUserNotMigratedToEmail(false);
                        return;
                    case EmailMigrationOutcome::Kind::failed:
                        // Also reached when the server accepted the migration but selecting the
                        // account again failed afterwards.
                        user->setIsUserNotMigratedToEmail(true);
                        return;
                }
            });
    });
}

}  // namespace qox::account
