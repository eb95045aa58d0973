/*
 * Drives the sign-in screen through three asynchronous flows: a new sign-in, the resume of a
 * stored user and the choice of an account. A new sign-in runs from startSignIn through the
 * desktop's answer to openSignInPage, and later from handleRedirect to handleAuthentication; the
 * resume ends in handleLaunch and the choice in handleSelection. Callbacks lock a weak pointer
 * first, so an answer that comes after the model is gone does nothing. The retry callbacks given
 * to the alerts re-enter the flow that failed.
 */
#include "ui/account/sign_in_screen_model.h"

#include "platform/log.h"

namespace qox::ui::account {

using qox::account::AppLaunchCase;
using qox::account::AuthenticationCase;
using qox::account::CodeGrant;
using qox::account::LoginError;
using qox::account::SelectionResult;
using qox::account::UserAuthentication;
using qox::account::VPNAccount;

// The delegate is set here and not in the constructor, because it needs a shared pointer that owns
// the model, and none exists until construction has finished.
std::shared_ptr<SignInScreenModel> SignInScreenModel::create(Dependencies dependencies) {
    auto model = std::shared_ptr<SignInScreenModel>(new SignInScreenModel(std::move(dependencies)));
    if (model->deps_.loginModel) model->deps_.loginModel->setDelegate(model);
    return model;
}

SignInScreenModel::SignInScreenModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // With no alerts of their own, launch failures go to the sign-in alerts, so handleLaunch can
    // use launchAlerts without a check of its own.
    if (!deps_.launchAlerts) deps_.launchAlerts = deps_.alerts;
}

// Marks a request as running without the spinner; within this class only handleRedirect turns the
// spinner on.
void SignInScreenModel::busy() {
    requestInProcess.set(true);
    enableAuthentication.set(false);
    spinnerVisible.set(false);
}

void SignInScreenModel::idle() {
    requestInProcess.set(false);
    enableAuthentication.set(true);
    spinnerVisible.set(false);
}

void SignInScreenModel::start() {
    loading.set(true);
    // Without a scheduler nothing would end the loading state later, so the view is revealed
    // within this call.
    if (!deps_.timers) {
        reveal();
        return;
    }
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    revealTimer_ =
        deps_.timers->scheduleOnce(std::chrono::milliseconds(kRevealMilliseconds), [weak] {
            if (auto self = weak.lock()) self->reveal();
        });
}

void SignInScreenModel::reveal() {
    // Only the first call after start gets past this. If reveal is called directly and the timer
    // fires afterwards, the signed-in user is not resumed a second time.
    if (!loading.get()) return;
    loading.set(false);
    resumeSignedInUser();
}

void SignInScreenModel::appear() {
    if (!deps_.timers) return;
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    carouselTimer_ = deps_.timers->scheduleRepeating(
        std::chrono::seconds(OnboardingCarousel::kAutoScrollSeconds), [weak] {
            if (auto self = weak.lock()) self->carousel.showNextPage();
        });
}

void SignInScreenModel::disappear() {
    carouselTimer_.cancel();
}

// Both parts must match, since an error code has a meaning only within its domain.
bool SignInScreenModel::isUserCancel(const Error& error) const {
    return error.domain == CodeGrant::kErrorDomain && error.code == CodeGrant::kCancelled;
}

void SignInScreenModel::closeSignInPages() {
    if (deps_.closeSignInPages) deps_.closeSignInPages();
}

void SignInScreenModel::startSignIn() {
    if (!deps_.grant) return;
    // Opening the page may hold the event loop for seconds (a cold web engine), and the
    // desktop's answer may take as long: a click or Return meanwhile starts no second sign-in.
    if (signInStarting.get()) {
        platform::Log::line("SignIn",
                            "A sign-in is opening its page already; nothing more starts.");
        return;
    }
    signInStarting.set(true);
    // The browser is not modal: a new click abandons the attempt that waits, with its pages.
    deps_.grant->cancel();
    closeSignInPages();
    // The number tells apart two attempts that both wait for the desktop. Say attempt 1 is
    // cancelled and attempt 2 starts: askingDesktop_ is true again, but a late answer for 1 finds
    // attempts_ at 2 and is dropped.
    const int attempt = ++attempts_;
    askingDesktop_ = true;
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    auto ready = [weak, attempt] {
        auto self = weak.lock();
        if (!self || !self->askingDesktop_ || self->attempts_ != attempt) {
            platform::Log::line("SignIn", "The desktop answered for a dropped sign-in.");
            return;
        }
        // Cleared before the page opens, so a cancelSignIn that arrives during the opening leaves
        // signInStarting set, and openSignInPage resets it once authorize returns.
        self->askingDesktop_ = false;
        self->openSignInPage();
    };
    if (deps_.askDesktop) {
        deps_.askDesktop(std::move(ready));
    } else {
        ready();
    }
}

void SignInScreenModel::openSignInPage() {
    // Events handled during authorize could release the last outside owner of the model; this
    // reference keeps the members below valid until the function returns.
    auto keep = shared_from_this();
    auto opened = deps_.grant->authorize();
    // Reset on success and failure alike, and before the alert appears: its retry calls
    // startSignIn, which would return at once while the flag is set.
    signInStarting.set(false);
    if (opened) return;
    if (isUserCancel(opened.error())) return;
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    deps_.alerts->showUserInfoFailed(opened.error(), [weak] {
        if (auto self = weak.lock()) self->startSignIn();
    });
}

void SignInScreenModel::cancelSignIn() {
    if (deps_.grant) deps_.grant->cancel();
    closeSignInPages();
    // Only a sign-in waiting for the desktop is dropped here; one opening its page ends that
    // first.
    if (askingDesktop_) {
        askingDesktop_ = false;
        signInStarting.set(false);
    }
    // handleRedirect may have disabled the button and shown the spinner for an answer still being
    // processed, so both are put back here.
    signInEnabled.set(true);
    spinnerVisible.set(false);
}

void SignInScreenModel::signUp() {
    if (deps_.openSignUp) deps_.openSignUp();
}

void SignInScreenModel::handleRedirect(const std::string& url) {
    if (!deps_.grant || !deps_.userAuthentication) return;
    // A second browser tab, a reload or a link on a page: nothing of ours waits for it, and
    // its failure must not offer a sign-out. The address carries a code: it is never logged.
    if (!deps_.grant->isWaiting()) {
        platform::Log::line("SignIn", "A sign-in answer arrived while no sign-in waits; dropped.");
        return;
    }
    signInEnabled.set(false);
    spinnerVisible.set(true);
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    deps_.userAuthentication->handleOAuthRedirect(url, *deps_.grant,
                                                  [weak](AuthenticationCase outcome) {
                                                      auto self = weak.lock();
                                                      if (!self) return;
                                                      // The attempt ended (a refused answer
                                                      // leaves it waiting): so do its pages.
                                                      if (!self->deps_.grant->isWaiting())
                                                          self->closeSignInPages();
                                                      self->signInEnabled.set(true);
                                                      // The flags are reset before the outcome is handled,
                                                      // because the login model can set them again through
                                                      // the delegate methods, and a later reset would undo
                                                      // that.
                                                      self->idle();
                                                      self->handleAuthentication(outcome);
                                                  });
}

void SignInScreenModel::handleAuthentication(const AuthenticationCase& outcome) {
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    auto again = [weak] {
        if (auto self = weak.lock()) self->startSignIn();
    };
    switch (outcome.kind) {
        case AuthenticationCase::Kind::UserInfoError:
        case AuthenticationCase::Kind::AuthError: {
            // An outcome without an error of its own still needs something for the alert to show.
            const Error error = outcome.error.value_or(
                Error{"SignIn", 0, "The sign-in did not finish.", nlohmann::json::object()});
            // A cancel by the user is no failure to report, so it ends without an alert.
            if (isUserCancel(error)) return;
            // The answer of an older page (two sign-ins started, the first one finished): the
            // sign-in the user is about to finish goes on, and no alert offers to start another.
            if (CodeGrant::isForeignAnswer(error) && deps_.grant && deps_.grant->isWaiting()) {
                platform::Log::line("SignIn",
                                    "An answer of another sign-in was refused; the waiting "
                                    "sign-in goes on.");
                return;
            }
            deps_.alerts->showUserInfoFailed(error, again);
            return;
        }
        case AuthenticationCase::Kind::NoSubscription:
        case AuthenticationCase::Kind::SingleSubscription:
        case AuthenticationCase::Kind::MultipleSubscription:
            // The login model takes over from here and reaches this model again through the
            // delegate set in create, for example with showAccountSelection.
            if (deps_.loginModel) deps_.loginModel->handleAuthentication(outcome);
            return;
    }
}

void SignInScreenModel::resumeSignedInUser() {
    auto flow = deps_.userAuthentication;
    if (!flow || !flow->user().loggedIn()) return;
    busy();
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    // Both branches below end in this one completion, so the controls are released before
    // handleLaunch whether or not a token had to be migrated.
    auto completion = [weak](AppLaunchCase outcome) {
        if (auto self = weak.lock()) {
            self->idle();
            self->handleLaunch(outcome);
        }
    };
    if (flow->user().isUserNotMigratedToFA()) {
        flow->eventTracker().track(core::EventTracker::Event::appRequestSwapToken);
        // The callback holds the flow strongly and the screen model only weakly: the migration
        // result can still be processed after the screen is gone.
        flow->migrateToken(
            [flow, completion](Result<qox::account::MigrateTokenResponseModel> result) {
                flow->handleTokenMigrationResult(std::move(result), completion);
            });
        return;
    }
    flow->checkSignedInUser(completion);
}

void SignInScreenModel::handleLaunch(const AppLaunchCase& outcome) {
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    auto again = [weak] {
        // A retry repeats the whole resume, including the choice between migrating the token and
        // checking the user.
        if (auto self = weak.lock()) self->resumeSignedInUser();
    };
    const Error unknown{"SignIn", 0, "The account check did not finish.", nlohmann::json::object()};
    switch (outcome.kind) {
        case AppLaunchCase::Kind::UserInfoError:
            deps_.launchAlerts->showUserInfoFailed(outcome.error.value_or(unknown), again);
            return;
        case AppLaunchCase::Kind::VpnPasswordError: {
            if (!outcome.loginError) return;
            const LoginError& failure = *outcome.loginError;
            // This check comes first because an account that has not moved also arrives as
            // UnableToFetchPassword; in the other order it would get the password alert instead of
            // the consent request.
            if (requestMigrationConsentOn(failure)) return;
            if (failure.kind == LoginError::Kind::UnableToFetchPassword ||
                failure.kind == LoginError::Kind::UnableToDecryptPassword) {
                deps_.alerts->showVPNPasswordFailed(failure.toError(), again);
            }
            return;
        }
        case AppLaunchCase::Kind::MigrateToFAError:
            deps_.alerts->showImportTokenFailed(outcome.error.value_or(unknown));
            return;
        // A failed move to e-mail does not hold the user back: the login completes just as for
        // Authenticated and Payment.
        case AppLaunchCase::Kind::MigrateToEmailError:
        case AppLaunchCase::Kind::Authenticated:
        case AppLaunchCase::Kind::Payment:
            deps_.userAuthentication->completeLogin();
            return;
        // Nothing to report: the sign-in view stays up for a new attempt.
        case AppLaunchCase::Kind::NotLoggedIn:
        case AppLaunchCase::Kind::InvalidUserDetails:
            return;
    }
}

bool SignInScreenModel::requestMigrationConsentOn(const LoginError& failure) {
    if (failure.kind != LoginError::Kind::UnableToFetchPassword ||
        failure.code() != UserAuthentication::kNotMigratedToEmailCode) {
        return false;
    }
    if (deps_.loginModel) {
        // The pointer addresses the user but shares ownership of the authentication object that
        // hands it out, so the user stays valid for as long as the login model keeps the pointer.
        deps_.loginModel->requestMigrationConsent(
            std::shared_ptr<core::User>(deps_.userAuthentication,
                                        &deps_.userAuthentication->user()),
            deps_.userAuthentication);
    }
    // True even without a login model, so the callers stop here and show no password alert for
    // this failure.
    return true;
}

void SignInScreenModel::showAccountSelection() {
    if (onShowAccountSelection) onShowAccountSelection();
}

void SignInScreenModel::didSelectAccount(const VPNAccount& account) {
    if (!deps_.userAuthentication) return;
    busy();
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    // The account is captured by value, as the caller's reference may be gone when the answer
    // comes and a retry needs the same account again.
    deps_.userAuthentication->selectAccount(account, [weak, account](SelectionResult result) {
        if (auto self = weak.lock()) {
            self->idle();
            self->handleSelection(account, result);
        }
    });
}

void SignInScreenModel::handleSelection(const VPNAccount& account, const SelectionResult& result) {
    if (result.ok()) {
        deps_.userAuthentication->completeLogin();
        return;
    }
    // The failure is read only after ok() has returned false.
    const LoginError& failure = *result.failure;
    if (requestMigrationConsentOn(failure)) return;
    // Only the two password failures get an alert with a retry; other kinds end here without one,
    // with the controls already released by idle.
    if (failure.kind != LoginError::Kind::UnableToFetchPassword &&
        failure.kind != LoginError::Kind::UnableToDecryptPassword) {
        return;
    }
    std::weak_ptr<SignInScreenModel> weak = weak_from_this();
    deps_.alerts->showVPNPasswordFailed(failure.toError(), [weak, account] {
        if (auto self = weak.lock()) self->didSelectAccount(account);
    });
}

void SignInScreenModel::didCancelAccountSelection() {
    // Cancelling the sheet leads to the application's sign-out and not to completeLogin.
    if (deps_.signOut) deps_.signOut();
    if (deps_.appPreferences) deps_.appPreferences->setDataStoreVersion(deps_.dataStoreVersion);
}

}  // namespace qox::ui::account
