/*
 * Decides where a sign-in page appears. askForBrowser stores the desktop's answer, openUrl then
 * tries the watched browser first and the embedded view second, and closePages ends what was
 * opened. The answer and the count of closings sit in shared state, so late callbacks can check
 * whether they still apply. The other workspace calls are forwarded, or fail when there is no
 * desktop.
 */
#include "ui/account/sign_in_workspace.h"

#include "platform/log.h"

namespace qox::ui::account {

SignInWorkspace::SignInWorkspace(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void SignInWorkspace::askForBrowser(std::function<void()> answered) {
    const int asked = ++browser_->asked;
    browser_->named.reset();
    if (!deps_.hasDefaultBrowser) {
        browser_->named = true;
        if (answered) answered();
        return;
    }
    std::weak_ptr<BrowserAnswer> state = browser_;
    deps_.hasDefaultBrowser([state, asked, answered = std::move(answered)](bool named) {
        auto answer = state.lock();
        // If question 2 was asked while 1 was open, the answer to 1 finds asked at 2 and is
        // ignored, so it cannot overwrite the newer one.
        if (!answer || answer->asked != asked) return;
        answer->named = named;
        if (answered) answered();
    });
}

bool SignInWorkspace::openUrl(const std::string& url) {
    const bool browser = !deps_.hasDefaultBrowser || browser_->named.value_or(false);
    const bool handler = !deps_.handlesSignInLinks || deps_.handlesSignInLinks();
    const bool desktop = static_cast<bool>(deps_.desktop);
    // A browser that exits at once (it cannot start) leaves the page to the embedded view.
    auto fallBack = [openEmbedded = deps_.openEmbedded, url, closings = closings_,
                     closed = *closings_] {
        // A page opened at count 0 whose sign-in was then closed finds 1 here, so it does not
        // reappear in the embedded view.
        if (*closings != closed) {
            platform::Log::line("SignIn", "The browser of an abandoned sign-in did not start");
            return;
        }
        platform::Log::line("SignIn", "The browser did not start: signing in here");
        if (!openEmbedded || !openEmbedded(url)) {
            platform::Log::warning("SignIn", "No embedded sign-in: nothing shows the page");
        }
    };
    // The fallback holds copies and the shared counter, not this object, so it can run after the
    // workspace is gone.
    if (browser && handler && desktop && deps_.desktop->openUrlWatched(url, fallBack)) return true;
    const char* why = !browser ? "No default browser: signing in here"
                      : !handler
                          ? "The desktop does not hand sign-in links to QoxVPN: signing in here"
                          : "The browser did not open the page: signing in here";
    platform::Log::line("SignIn", why);
    if (deps_.openEmbedded && deps_.openEmbedded(url)) return true;
    // With a handler the browser was already tried above, so this last attempt is for the case
    // without one.
    if (browser && !handler && desktop && deps_.desktop->openUrl(url)) {
        // Without the embedded view the browser is all there is.
        platform::Log::line("SignIn",
                            "No embedded sign-in: the browser's answer may not come back");
        return true;
    }
    return false;
}

void SignInWorkspace::closePages() {
    // Counted before the views close, so a fallback that runs during the closing already sees the
    // new number.
    ++*closings_;
    if (deps_.closeEmbedded) deps_.closeEmbedded();
}

Status SignInWorkspace::launchApplication(const std::string& path,
                                          const std::vector<std::string>& arguments) {
    if (!deps_.desktop) return Error{"Workspace", 1, "No desktop"};
    return deps_.desktop->launchApplication(path, arguments);
}

bool SignInWorkspace::isApplicationRunning(const std::string& busName) {
    return deps_.desktop && deps_.desktop->isApplicationRunning(busName);
}

Status SignInWorkspace::registerRunningInstance(const std::string& busName) {
    if (!deps_.desktop) return Error{"Workspace", 1, "No desktop"};
    return deps_.desktop->registerRunningInstance(busName);
}

}  // namespace qox::ui::account
