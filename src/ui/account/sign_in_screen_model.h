#pragma once

#include "account/account_alerts.h"
#include "account/code_grant.h"
#include "account/login_model.h"
#include "account/switch_account_model.h"
#include "account/user_authentication.h"
#include "core/app_preferences.h"
#include "platform/observable.h"
#include "platform/timer_scheduler.h"
#include "ui/account/onboarding_carousel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qox::ui::account {

// The sign-in screen's state: the three-second loading state, then the sign-in view with its
// carousel; the browser sign-in and the redirect it ends with; the resume of a user left signed
// in; the account sheet's answers. Main thread only; completions hold it weakly.
class SignInScreenModel : public qox::account::LoginModelDelegate,
                          public qox::account::AccountSelectionDelegate,
                          public std::enable_shared_from_this<SignInScreenModel> {
  public:
    static constexpr int kRevealMilliseconds = 3000;

    struct Dependencies {
        std::shared_ptr<qox::account::UserAuthentication> userAuthentication;
        std::shared_ptr<qox::account::LoginModel> loginModel;
        std::shared_ptr<qox::account::CodeGrant> grant;
        // Sign-in failures are reported for the Login screen, the launch-time ones for the
        // Dashboard.
        std::shared_ptr<qox::account::AccountAlerts> alerts;
        std::shared_ptr<qox::account::AccountAlerts> launchAlerts;
        std::shared_ptr<platform::TimerScheduler> timers;
        // The application's sign-out.
        std::function<void()> signOut;
        // Where a cancelled account sheet records the bundle's data-store version, so the next
        // start does not take the store for an older one and sign out again.
        std::shared_ptr<core::AppPreferences> appPreferences;
        std::int64_t dataStoreVersion = 0;
        // Opens the provider's pricing page.
        std::function<void()> openSignUp;
        // Closes every page the sign-in opened in the app (the embedded windows): a sign-in
        // that ends or is abandoned leaves none behind.
        std::function<void()> closeSignInPages;
        // Asks the desktop what will show the sign-in page; `ready` runs once it answered, at
        // once or later (the event loop turns meanwhile). None: the page opens at once.
        std::function<void(std::function<void()> ready)> askDesktop;
    };

    static std::shared_ptr<SignInScreenModel> create(Dependencies dependencies);

    platform::Observable<bool> loading{true};
    platform::Observable<bool> signInEnabled{true};
    platform::Observable<bool> spinnerVisible{false};
    platform::Observable<bool> requestInProcess{false};
    platform::Observable<bool> enableAuthentication{true};
    // True while a sign-in opens its page: the button shows it is busy and starts no other.
    platform::Observable<bool> signInStarting{false};
    OnboardingCarousel carousel;

    // Called when the login has several VPN accounts: the screen shows the account sheet.
    std::function<void()> onShowAccountSelection;

    // Starts the loading state; the reveal follows after three seconds.
    void start();
    // Shows the sign-in view and resumes a user left signed in.
    void reveal();
    // The carousel timer runs while the screen is shown.
    void appear();
    void disappear();

    // The sign-in button: a fresh attempt in the browser, abandoning one that waits and closing
    // its pages; nothing while an attempt is still opening its page (or waits for the desktop
    // to say what opens it).
    void startSignIn();
    // A redirect from the browser (through the single-instance channel) or the embedded view.
    void handleRedirect(const std::string& url);
    // The embedded view was closed: the attempt ends without an alert, its pages close; one
    // still waiting for the desktop's answer opens nothing when it comes.
    void cancelSignIn();
    void signUp();

    void resumeSignedInUser();

    // LoginModelDelegate.
    void setRequestInProcess(bool value) override { requestInProcess.set(value); }
    void setEnableAuthentication(bool value) override { enableAuthentication.set(value); }
    void hideActivityIndicator() override { spinnerVisible.set(false); }
    void showAccountSelection() override;

    // AccountSelectionDelegate.
    void didSelectAccount(const qox::account::VPNAccount& account) override;
    void didCancelAccountSelection() override;

  private:
    explicit SignInScreenModel(Dependencies dependencies);

    void busy();
    void idle();
    void handleAuthentication(const qox::account::AuthenticationCase& outcome);
    void handleLaunch(const qox::account::AppLaunchCase& outcome);
    void handleSelection(const qox::account::VPNAccount& account,
                         const qox::account::SelectionResult& result);
    bool isUserCancel(const Error& error) const;
    void closeSignInPages();
    void openSignInPage();
    // Asks for the consent to move to e-mail sign-in when `failure` says the account has not
    // moved yet; whether it did.
    bool requestMigrationConsentOn(const qox::account::LoginError& failure);

    Dependencies deps_;
    platform::TimerHandle revealTimer_;
    platform::TimerHandle carouselTimer_;
    // The sign-in waiting for the desktop's answer: its number, and whether one waits.
    int attempts_ = 0;
    bool askingDesktop_ = false;
};

}  // namespace qox::ui::account
