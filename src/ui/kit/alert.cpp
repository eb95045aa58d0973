/*
 * Builds the app's alerts and acts on their answers. Each show method fills an AlertSpec and
 * passes it through present to the presenter, which later reports the chosen button as a response
 * number. The callbacks hold a shared pointer to the alert, so it lives until they are released.
 * Presenter, trackers, links, workspace and sign-out come from the context and may be absent; the
 * helpers check for them, so a missing one turns its step into a log line or nothing at all.
 */
#include "ui/kit/alert.h"

#include "account/code_grant.h"
#include "api/networking.h"
#include "core/account_event_emitters.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "platform/main_queue.h"

#include <chrono>
#include <regex>

namespace qox::kit {

using Event = core::EventTracker::Event;

namespace {

// "https://host" of an address, or the address itself when it has no path.
std::string origin(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const auto path = url.find('/', scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

// Without a centre of its own the context falls back to the process-wide default one.
platform::NotificationCenter& AlertContext::notificationCenter() const {
    return center ? *center : platform::NotificationCenter::defaultCenter();
}

// These strings go out as the "via" property of the expiry event, so changing one changes the
// reported data, not a visible text.
std::string Alert::rawValue(ExpirySource source) {
    switch (source) {
        case ExpirySource::connect:
            return "connect";
        case ExpirySource::login:
            return "login";
        case ExpirySource::appLaunch:
            return "app launch";
        case ExpirySource::profile:
            return "profile";
        case ExpirySource::troubleshoot:
            return "troubleshoot app errors";
        case ExpirySource::verifySubscription:
            return "verify subscription status";
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return {};
}

// The alert has to be owned by a shared pointer, because the show methods call shared_from_this
// for their callbacks.
std::shared_ptr<Alert> Alert::make(AlertContext context) {
    return std::make_shared<Alert>(Key{}, std::move(context));
}

Alert::Alert(Key, AlertContext context) : context_(std::move(context)) {}

// --- Frame -----------------------------------------------------------------------------------

void Alert::present(AlertSpec spec, AlertPresenter::Completion completion) {
    // Without a presenter the completion is dropped, not called: no answer is made up, so no
    // retry, sign-out or `proceed` follows from an alert that nobody saw.
    if (!context_.presenter) {
        platform::Log::line("Alert", "no presenter for \"" + spec.message.value + "\"");
        return;
    }
    context_.presenter->present(std::move(spec), std::move(completion));
}

std::string Alert::localized(const std::string& key) const {
    return context_.localizer ? context_.localizer->string(key) : core::localizedString(key);
}

std::string Alert::resolve(const AlertText& text) const {
    // A literal text is used as it stands, and its arguments are ignored; only a key is looked up
    // and has its placeholders filled.
    return text.literal ? text.value : fillPlaceholders(localized(text.value), text.arguments);
}

void Alert::track(Event event, const nlohmann::json& properties, core::EventTracker* tracker) {
    // A tracker passed in wins over the context's own; with neither, the event is dropped.
    core::EventTracker* target = tracker ? tracker : context_.eventTracker.get();
    if (target) target->track(event, properties);
}

void Alert::signOut(std::function<void(bool signedOut)> done) {
    // An empty callback is replaced by one that does nothing, so the code below can call it
    // without a check.
    if (!done) done = [](bool) {};
    if (!context_.signOut) {
        platform::Log::line("Alert", "no sign-out service");
        // The caller still gets an answer: false, meaning that the user remains signed in.
        done(false);
        return;
    }
    context_.signOut(std::move(done));
}

void Alert::openPage(core::WebLink link, const std::string& suffix) {
    if (!context_.webLinks) {
        platform::Log::line("Alert", "cannot open a page: no links");
        return;
    }
    // The suffix joins the link before the app's query items are added, so they are worked out for
    // the complete address.
    openDecorated(context_.webLinks->urlString(link) + suffix);
}

void Alert::openDecorated(std::string url) {
    if (!context_.workspace) {
        platform::Log::line("Alert", "cannot open a page: no workspace");
        return;
    }
    if (context_.queryItems) {
        auto decorated = context_.queryItems->appendingAppQueryItems(url);
        // If the items cannot be added, the plain address is opened instead of nothing.
        if (decorated) url = decorated.value();
    }
    context_.workspace->openUrl(url);
}

std::size_t Alert::vpnAccountCount() const {
    // No store counts as no accounts, which also keeps the third button of the expired and
    // disabled alerts away.
    if (!context_.preservedPreferences) return 0;
    return context_.preservedPreferences->vpnAccounts<nlohmann::json>().size();
}

void Alert::dismissAttachedSheet() {
    if (context_.presenter) context_.presenter->dismissAttachedSheet();
}

void Alert::dismissSheet(const std::string& sheetId) {
    if (context_.presenter) context_.presenter->dismissSheet(sheetId);
}

void Alert::handleModalResponse(int response, const std::function<void(bool)>& completion) {
    // First means true and second means false; any other response leaves the completion uncalled,
    // so callers cannot count on hearing back.
    if (!completion) return;
    if (response == kFirst) completion(true);
    if (response == kSecond) completion(false);
}

// --- General ---------------------------------------------------------------------------------

void Alert::showCritical(const std::string& title, const std::string& message) {
    AlertSpec spec;
    spec.message = AlertText::plain(title);
    spec.informative = AlertText::plain(message);
    spec.style = AlertStyle::Critical;
    // The first button is also the declining one, so dismissing the alert gives the same answer as
    // pressing it.
    spec.decliningButton = kFirst;
    present(std::move(spec));
}

void Alert::show(const std::string& title, const std::string& message) {
    AlertSpec spec;
    spec.message = AlertText::plain(title);
    spec.informative = AlertText::plain(message);
    spec.style = AlertStyle::Informational;
    spec.buttons = {"ok"};
    spec.decliningButton = kFirst;
    present(std::move(spec));
}

void Alert::show(const std::string& title, AlertAccessory accessory, std::string sheetId) {
    AlertSpec spec;
    spec.message = AlertText::plain(title);
    spec.style = AlertStyle::Informational;
    spec.buttons = {"ok"};
    spec.decliningButton = kFirst;
    spec.accessory = std::move(accessory.view);
    // The id travels with the spec so that this one sheet can be closed later through
    // dismissSheet.
    spec.sheetId = std::move(sheetId);
    present(std::move(spec));
}

std::optional<std::string> Alert::recoveryLink(const Error& error) {
    const auto* found = error.userInfo.find("NSRecoveryAttempterErrorKey");
    // The entry must be a non-empty array made up wholly of strings. One element of another type
    // rejects it all, even when the first is a good link; when it passes, only the first is used.
    if (!found || !found->is_array() || found->empty()) return std::nullopt;
    for (const auto& element : *found) {
        if (!element.is_string()) return std::nullopt;
    }
    const std::string text = found->front().get<std::string>();
    // The whole text must be one link: no blanks, an http(s) scheme and a host.
    static const std::regex link(R"(^https?://[^\s/?#]+([/?#]\S*)?$)", std::regex::icase);
    // A host alone or a host followed by "/help" matches. A blank inside the text, another scheme
    // or words around the link make the result empty, and then nothing is opened.
    if (!std::regex_match(text, link)) return std::nullopt;
    return text;
}

std::string Alert::errorText(const Error& error) const {
    // The message is looked up through this alert's own localizer, so it follows the same language
    // as the other texts.
    return api::Networking::localizedErrorMessage(
        error.localizedDescription, [this](const std::string& key) { return localized(key); });
}

void Alert::show(const Error& error) {
    AlertSpec spec;
    spec.message = AlertText::plain(errorText(error));
    // The suggestion is shown only when it is a string; otherwise the alert has just its message.
    if (const auto* reason = error.userInfo.find("NSLocalizedRecoverySuggestion");
        reason && reason->is_string()) {
        spec.informative = AlertText::plain(reason->get<std::string>());
    }
    spec.style = AlertStyle::Warning;
    auto self = shared_from_this();
    // The callback keeps its own copy of the error, because the caller's reference may be gone by
    // the time the user answers.
    present(std::move(spec), [self, error](int response) {
        if (response != kFirst) return;
        const auto link = recoveryLink(error);
        // With no usable link, the first button simply closes the alert.
        if (link && self->context_.workspace) self->context_.workspace->openUrl(*link);
    });
}

// --- Account, subscription and sign-in --------------------------------------------------------

void Alert::showNoSubscription() {
    present(AlertSpec::make("alert.title.error", AlertText::key("no.subscription"), {"ok"}));
}

void Alert::showSubscriptionExpired() {
    auto self = shared_from_this();
    present(AlertSpec::make("user.expire.popup.title",
                            AlertText::key("user.subscription.expired.message"),
                            {"renew.now", "cancel"}),
            [self](int response) {
                // Cancel needs no branch: every response but the first leaves things as they are.
                if (response == kFirst) self->openPage(core::WebLink::Renewal);
            });
}

void Alert::showUserExpired(ExpirySource source) {
    AlertSpec spec =
        AlertSpec::make("user.expire.popup.title", AlertText::key("user.expire.message"),
                        {"user.expire.popup.button.one", "user.expire.popup.button.two"});
    // The user's own expiry reason, when there is one, replaces the general message. This must
    // come before the addition below, which is appended to whichever text was chosen.
    const std::string reason = context_.user ? context_.user->expiryReason() : std::string();
    if (!reason.empty()) spec.informative = AlertText::plain(reason);
    // With one account there is nothing to switch to, so both the extra text and the third button
    // need at least two.
    if (vpnAccountCount() >= 2) {
        // The addition goes straight after the text, as one text.
        spec.informative =
            AlertText::plain(resolve(spec.informative) + localized("expiry.message.addition"));
        spec.buttons.push_back("user.expire.popup.button.three");
    }
    // The event is sent before presenting, so it is counted even if no presenter is there to show
    // the alert.
    track(Event::appExpiryPopupShown,
          {{"via", rawValue(source)},
           {"billing_cycle", context_.user ? context_.user->billingCycle() : std::string()},
           {"payment_gateway", context_.user ? context_.user->paymentGateway() : std::string()}});
    auto self = shared_from_this();
    present(std::move(spec), [self](int response) { self->userExpiredAction(response); });
}

void Alert::userExpiredAction(int response) {
    if (response == kFirst) openPage(core::WebLink::Renewal);
    // The accounts are counted again at the answer, as the stored list may have changed while the
    // alert was open. The second button matches neither branch and just closes.
    if (response == kThird && vpnAccountCount() >= 2) {
        context_.notificationCenter().post("ShowVPNAccountsNotification");
    }
}

void Alert::showUserDisabled() {
    AlertSpec spec =
        AlertSpec::make("user.disable.popup.title", AlertText::key("user.disable.message"),
                        {"user.disable.popup.button.one", "user.disable.popup.button.two"});
    // The button is added last so that it answers as kThird, the response userDisabledAction
    // checks for.
    if (vpnAccountCount() >= 2) spec.buttons.push_back("user.disable.popup.button.three");
    auto self = shared_from_this();
    present(std::move(spec), [self](int response) { self->userDisabledAction(response); });
}

void Alert::userDisabledAction(int response) {
    if (response == kFirst && context_.webLinks) {
        // Only the scheme and host of the support link are kept; its path is replaced by the fixed
        // one here. The result still goes through openDecorated and so receives the app's query
        // items.
        openDecorated(origin(context_.webLinks->urlString(core::WebLink::SupportAnswers)) +
                      "/qoxvpn/ukp.aspx?donelr=1");
    }
    if (response == kThird && vpnAccountCount() >= 2) {
        context_.notificationCenter().post("ShowVPNAccountsNotification");
    }
}

void Alert::showSubscriptionRequired() {
    auto self = shared_from_this();
    // Shares its form with the expired alert, but the first button leads to the pricing page
    // instead of the renewal page.
    present(AlertSpec::make("user.subscription.required", AlertText::key("no.paid.user"),
                            {"user.subscription.buy", "cancel"}),
            [self](int response) {
                if (response == kFirst) self->openPage(core::WebLink::Pricing);
            });
}

void Alert::showPasswordChanged(AppScreen from) {
    auto self = shared_from_this();
    present(AlertSpec::make(
                "alert.password.changed.title", AlertText::key("alert.password.changed.message"),
                {"alert.password.changed.button.one", "alert.password.changed.button.two"}),
            [self, from](int response) {
                // Only the first button signs out; the second leaves the session as it is.
                if (response != kFirst) return;
                // The logout event goes out before the sign-out is requested, and its result is
                // not awaited, so it records the user's choice, not a completed sign-out.
                self->track(Event::appLogout, {{"selected_interface_screen", kit::rawValue(from)},
                                               {"reason", "password changed"}});
                self->signOut();
            });
}

void Alert::showDataStoreUpgraded() {
    // No buttons are named and no completion is passed: nothing depends on the answer.
    present(AlertSpec::make("data.store.version.upgraded.alert.title",
                            AlertText::key("data.store.version.upgraded.alert.message"), {}));
}

void Alert::showQuitWarning() {
    auto self = shared_from_this();
    AlertSpec spec = AlertSpec::make("caution", AlertText::key("quit.warning"), {"yes", "no"});
    present(std::move(spec), [self](int response) { self->quitAction(response); });
}

void Alert::quitAction(int response) {
    // Confirming leads to a sign-out; this method does not end the process itself.
    if (response != kFirst) return;
    // The preference is switched off before the sign-out is scheduled, so it is already false when
    // the sign-out runs.
    if (context_.preservedPreferences) context_.preservedPreferences->setEnableIKS(false);
    auto self = shared_from_this();
    // Both ways put the sign-out off until this handler has returned: by 500 ms with timers, or as
    // a later task on the main queue without them. The lambda's shared pointer keeps the alert
    // alive until then.
    if (!context_.timers) {
        platform::MainQueue::async([self] { self->signOut(); });
        return;
    }
    // Nothing here keeps the timer's handle to cancel it, hence the detach.
    context_.timers->scheduleOnce(std::chrono::milliseconds(500), [self] { self->signOut(); })
        .detach();
}

// Common path of the three sign-in failures. An empty `retry` is meaningful: it turns the alert
// into one with a single button, and that button signs out. Callers that want two buttons must
// therefore pass a callable, even one that does nothing.
void Alert::signInFailed(const SignInFailure& failure, const std::string& action, bool fromLogin,
                         std::function<void()> retry, const std::string& logoutReason,
                         const std::string& infoKey, const std::string& secondButton) {
    const std::string method = fromLogin ? "fa_login" : "fa_already_logged_in";
    // The failure is reported to the tracker it brings along, not to the context's; without one
    // this event is skipped. The logout event below uses the context's tracker.
    if (failure.authenticationTracker) {
        failure.authenticationTracker->track(
            Event::appFailFetchUserDetails,
            nlohmann::json{{"reason", failure.error.localizedDescription},
                           {"error_code", failure.error.code},
                           {"method", method},
                           {"action", action}});
    }
    std::vector<std::string> buttons{"retry", secondButton};
    if (!retry) buttons = {"ok"};  // the import-token alert
    AlertSpec spec =
        AlertSpec::make("alert.title.something.went.wrong", AlertText::key(infoKey), buttons);
    spec.decliningButton.reset();  // every button acts: no sign-out by Escape
    auto self = shared_from_this();
    const bool canRetry = static_cast<bool>(retry);
    present(std::move(spec), [self, failure, action, method, retry, logoutReason,
                              canRetry](int response) {
        // The sign-out button moves with the layout: it is the second when a retry is offered and
        // the first when it stands alone.
        const bool logout = canRetry ? response == kSecond : response == kFirst;
        if (canRetry && response == kFirst) {
            if (failure.authenticationTracker) {
                core::trackRetryFetchUserDetails(*failure.authenticationTracker, action, method);
            }
            // The retry event is sent first, so it precedes whatever the new attempt reports.
            retry();
        } else if (logout) {
            self->track(Event::appLogout,
                        {{"selected_interface_screen", kit::rawValue(failure.from)},
                         {"reason", logoutReason}});
            self->signOut();
        }
    });
}

// Picks the localization key of the explanation from the error's domain and code. Anything not
// recognised, unlisted codes of the two known domains included, falls through to the general
// "user.info.failed".
std::string Alert::signInFailureKey(const Error& error) {
    if (error.domain == account::CodeGrant::kErrorDomain) {
        switch (error.code) {
            case account::CodeGrant::kWrongRedirect:
            case account::CodeGrant::kStateMismatch:
                return "sign.in.failed.foreign.answer";
            case account::CodeGrant::kAuthorizationDenied:
            case account::CodeGrant::kMissingCode:
                return "sign.in.failed.refused";
            case account::CodeGrant::kBrowserUnavailable:
                return "sign.in.failed.no.browser";
            default:
                break;
        }
    }
    if (error.domain == platform::url_error::kDomain) {
        namespace url = platform::url_error;
        const long code = error.code;
        // A missing status reads as 0, so the code alone decides. Status 503 counts as the
        // provider being down, while 404 with an unlisted code gets the general text.
        const int status = error.userInfo.is_object() ? error.userInfo.value("statusCode", 0) : 0;
        if (code == url::kTimedOut || code == url::kCannotFindHost ||
            code == url::kCannotConnectToHost || code == url::kNetworkConnectionLost ||
            code == url::kNotConnectedToInternet || status >= 500) {
            return "sign.in.failed.provider.down";
        }
    }
    return "user.info.failed";
}

void Alert::showUserInfoFailed(SignInFailure failure, std::function<void()> retry) {
    const bool fromLogin = failure.from == AppScreen::Login;
    // An empty retry would make signInFailed drop to its one-button form, so a callable that does
    // nothing takes its place and both buttons stay.
    if (!retry) retry = [] {};
    const std::string key = signInFailureKey(failure.error);
    // The second button reads "ok" here but still signs out, since signInFailed goes by position,
    // not by label.
    signInFailed(failure, "user info", fromLogin, std::move(retry), "fetch user details failed",
                 key, "ok");
}

void Alert::showVPNPasswordFailed(SignInFailure failure, std::function<void()> retry) {
    const bool fromLogin = failure.from == AppScreen::Login;
    if (!retry) retry = [] {};
    // Unlike the user-info failure, the text does not depend on the error; the second button reads
    // "cancel" and signs out as well.
    signInFailed(failure, "vpn password", fromLogin, std::move(retry), "vpn password error",
                 "vpn.password.failed", "cancel");
}

void Alert::showImportTokenFailed(SignInFailure failure) {
    // The empty retry selects the one-button alert: its only way on is a sign-out. The false
    // argument reports the method as "fa_already_logged_in", whichever screen the failure names.
    signInFailed(failure, "import token", false, {}, "fa migration failed", "import.token.failed",
                 "ok");
}

void Alert::showMigrateConsentFailed(AppScreen from,
                                     std::shared_ptr<core::EventTracker> authenticationTracker,
                                     std::function<void(bool signedOut)> proceed) {
    const std::string loginVia = kit::rawValue(from);
    // Runs on every showing, so an alert that returns after a declined sign-out is reported again.
    if (authenticationTracker) {
        core::trackMigrationPopupShown(*authenticationTracker, "email", loginVia);
    }
    auto self = shared_from_this();
    AlertSpec spec = AlertSpec::make("alert.title.pardon", AlertText::key("migrate.consent.failed"),
                                     {"proceed", "logout"});
    // With no declining button, Escape cannot choose between going on and signing out.
    spec.decliningButton.reset();
    present(std::move(spec), [self, from, loginVia, authenticationTracker, proceed](int response) {
        if (response == kFirst) {
            if (authenticationTracker) {
                core::trackMigrationProceed(*authenticationTracker, "email", loginVia);
            }
            // `proceed` learns how the choice ended: false when the user goes on signed in, true
            // once the sign-out has really happened.
            if (proceed) proceed(false);
        } else if (response == kSecond) {
            self->track(Event::appLogout,
                        {{"selected_interface_screen", loginVia}, {"reason", "profile"}});
            self->signOut([self, from, authenticationTracker, proceed](bool signedOut) {
                // Kept signed in (a live connection the user keeps): the choice is still open.
                if (!signedOut) {
                    // The same screen, tracker and callback are passed on, so `proceed` stays
                    // pending until one of the two choices goes through.
                    self->showMigrateConsentFailed(from, authenticationTracker, proceed);
                    return;
                }
                if (proceed) proceed(true);
            });
        }
    });
}

}  // namespace qox::kit
