/*
 * Decides what the troubleshooting page shows and carries out its buttons. When the page appears
 * for a new connection attempt, viewWillAppear() starts an account check; the answer goes through
 * showAccountStatus() to show(), which sets the actions and then the observable texts. A press
 * comes back through perform(), which tracks the solution and opens a page, signs out or posts a
 * notification. The support article has to be taken over before show() runs, since it changes the
 * second button.
 */
#include "ui/support/troubleshoot_screen.h"

#include "catalogue/engine_data_fetcher.h"
#include "core/url_components.h"
#include "platform/log.h"
#include "ui/kit/app_main_tab.h"

#include <algorithm>
#include <cctype>

namespace qox::support {

namespace {

using AccountState = TroubleshootModel::AccountState;
using Solution = TroubleshootModel::Solution;

// Holds string keys, not display text; the view looks them up. The pointers refer to string
// literals, so copies stay valid.
struct StateTexts {
    const char* title;
    const char* message;
    const char* primary;
};

// Gives the keys for the title, the message and the first button. The second button's text depends
// on more than the state and is chosen in show().
StateTexts textsOf(TroubleshootScreen::State state) {
    using State = TroubleshootScreen::State;
    switch (state) {
        case State::expired:
            return {"troubleshoot.account.expired.title", "troubleshoot.account.expired.message",
                    "troubleshoot.account.expired.button.primary"};
        case State::disabled:
            return {"troubleshoot.account.disabled.title", "troubleshoot.account.disabled.message",
                    "troubleshoot.account.disabled.button.primary"};
        case State::invalid:
            return {"troubleshoot.account.invalid.title", "troubleshoot.account.invalid.message",
                    "troubleshoot.account.invalid.button.primary"};
        case State::active:
            return {"troubleshoot.account.active.title", "troubleshoot.account.active.message",
                    "troubleshoot.account.active.button.primary"};
        case State::switchToAutomaticProtocol:
            return {"troubleshoot.switch.automatic.protocol.title",
                    "troubleshoot.switch.automatic.protocol.message",
                    "troubleshoot.switch.automatic.protocol.button.primary"};
        case State::contactSupport:
            return {"troubleshoot.contact.support.title", "troubleshoot.contact.support.message",
                    "troubleshoot.contact.support.button.primary"};
    }
    return {"", "", ""};
}

}  // namespace

// services_ is filled first, and model_ then gets a copy of its model part, so both share the same
// preference, user and tracker objects.
TroubleshootScreen::TroubleshootScreen(Services services)
    : services_(std::move(services)), model_(services_.model) {}

// The check's callback holds only a weak pointer to this flag. A failed lock and a false flag both
// tell it that the screen is gone, so it does not touch members.
TroubleshootScreen::~TroubleshootScreen() {
    *alive_ = false;
}

void TroubleshootScreen::viewWillAppear() {
    const auto& preferences = services_.model.appPreference;
    if (!preferences) return;
    // Showing the page again for the same attempt keeps the state it has. For ids "a", "a", "b" in
    // turn, the first and third showings run a check and the second does not.
    if (preferences->onGoingConnectionId() == shownForConnectionId_) return;
    // The buttons of the previous attempt go before the new check starts, so they cannot be
    // pressed while the answer is pending.
    resetButtons();
    model_.utcProperties = utcProperties;
    // Recorded before the answer arrives, so a second showing during the check does not start
    // another one.
    shownForConnectionId_ = preferences->onGoingConnectionId();
    // Raised before the check starts, so that the callback's false is the last value set.
    loading.set(true);
    std::weak_ptr<bool> alive = alive_;
    model_.checkAccountStatus([this, alive](AccountState accountState) {
        const auto guard = alive.lock();
        if (!guard || !*guard) return;
        loading.set(false);
        showAccountStatus(accountState);
    });
}

// Accepts a text only if it parses as a URL as a whole and its scheme is http or https in either
// case. A scheme of "HTTPS" passes and "ftp" does not. The result is the text as written, not a
// normalised form.
std::optional<std::string> TroubleshootScreen::articleLink(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto components = core::UrlComponents::parse(text);
    if (!components) return std::nullopt;
    std::string scheme = components.value().scheme();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return text;
}

void TroubleshootScreen::updateSupportArticleURL() {
    if (!error || !error->url) return;
    if (auto link = articleLink(*error->url)) {
        supportArticleURL_ = std::move(link);
    } else {
        platform::Log::line("Troubleshoot", "the error's address is no whole web link; ignored");
    }
}

void TroubleshootScreen::showAccountStatus(AccountState accountState) {
    using Result = TroubleshootModel::Result;
    // Stays as it is for an active account, whichever of the three states below is shown, so
    // tracking reports "switch" for all of them.
    Result result = Result::switchAdvice;
    switch (accountState) {
        case AccountState::expired:
            show(State::expired);
            result = Result::expired;
            break;
        case AccountState::disabled:
            show(State::disabled);
            result = Result::disabled;
            break;
        case AccountState::invalid:
            show(State::invalid);
            result = Result::invalid;
            break;
        case AccountState::active: {
            // The type of the last server is tested before the protocol. A dedicated IP therefore
            // leads to contactSupport even when the automatic protocol is off; other servers get
            // the protocol advice only while it is off.
            const auto last =
                services_.model.appPreference
                    ? services_.model.appPreference->lastConnection<catalogue::Server>()
                    : std::nullopt;
            if (last && last->server.type == catalogue::ServerType::DedicatedIp) {
                show(State::contactSupport);
            } else if (services_.model.preservedPreference &&
                       services_.model.preservedPreference->automaticProtocol()) {
                show(State::active);
            } else {
                show(State::switchToAutomaticProtocol);
            }
            break;
        }
    }
    model_.trackResult(result);
}

// An empty text is how the view learns to hide a button; the cleared action makes a press without
// effect.
void TroubleshootScreen::resetButtons() {
    primaryButtonText.set("");
    secondaryButtonText.set("");
    primaryAction_.reset();
    secondaryAction_.reset();
}

// Collects the whole outcome in locals first and publishes it at the end. The second button's
// locals stay empty except for switchToAutomaticProtocol, so moving to another state also clears a
// second button left from before.
void TroubleshootScreen::show(State state) {
    showUserStatusView.set(true);
    const StateTexts texts = textsOf(state);
    std::optional<Action> primary;
    std::string secondaryText;
    std::optional<Action> secondary;
    switch (state) {
        case State::expired:
            primary = Action::renewNow;
            break;
        case State::disabled:
            primary = Action::disablePrimary;
            break;
        case State::invalid:
            primary = Action::invalidPrimary;
            break;
        case State::active:
        case State::contactSupport:
            primary = Action::liveChat;
            break;
        case State::switchToAutomaticProtocol:
            primary = Action::openAppPreferences;
            // Without an article the button keeps the live-chat label, and does what it says.
            secondaryText = "troubleshoot.account.active.button.primary";
            secondary = Action::liveChat;
            // With an article the second button takes both the article's label and its action; the
            // two must change together, or the button would do something other than it says.
            if (supportArticleURL_) {
                secondaryText = "troubleshoot.account.active.button.tertiary";
                secondary = Action::activeTertiary;
            }
            break;
    }
    // Actions first: a bound view that reads them on a text change sees the new ones.
    state_ = state;
    primaryAction_ = primary;
    secondaryAction_ = secondary;
    userStatusTitle.set(texts.title);
    userStatusMessage.set(texts.message);
    primaryButtonText.set(texts.primary);
    secondaryButtonText.set(secondaryText);
}

// Without web links the base is an empty string, which is still passed on to the link builder.
std::string TroubleshootScreen::renewalLink() const {
    const std::string base =
        services_.webLinks ? services_.webLinks->urlString(core::WebLink::Renew) : std::string();
    const dashboard::MemberAreaLinks links(services_.model.user, services_.queryItems,
                                           services_.linkSalt);
    return links.link(base, {}, dashboard::MemberAreaLinks::UsernameItem::bare);
}

// The app's query items are an extra: if they cannot be appended, the plain address is opened
// instead.
void TroubleshootScreen::openSupportAnswers() {
    if (!services_.webLinks || !services_.workspace) return;
    std::string url = services_.webLinks->urlString(core::WebLink::SupportAnswers);
    if (services_.queryItems) {
        if (auto decorated = services_.queryItems->appendingAppQueryItems(url)) {
            url = decorated.value();
        }
    }
    services_.workspace->openUrl(url);
}

// Nothing is hidden here; the notification asks whoever observes it to take the page away.
void TroubleshootScreen::dismiss() {
    if (services_.center) services_.center->post(kDismissTroubleshoot);
}

// The solution is tracked before its effect, so the event is sent ahead of any dismissal.
// renewNow, disablePrimary and invalidPrimary leave the page up; the other actions dismiss it once
// carried out.
void TroubleshootScreen::perform(Action action) {
    switch (action) {
        case Action::cancel:
            model_.trackSolution(Solution::cancel);
            dismiss();
            return;
        case Action::renewNow:
            model_.trackSolution(Solution::renew);
            if (services_.workspace) services_.workspace->openUrl(renewalLink());
            return;
        case Action::liveChat:
            model_.trackSolution(Solution::contactLiveChat);
            openSupportAnswers();
            dismiss();
            return;
        case Action::disablePrimary:
            // Opens the same page as liveChat, but is reported as "contact support" and keeps the
            // troubleshooting page open.
            model_.trackSolution(Solution::contactSupport);
            openSupportAnswers();
            return;
        case Action::invalidPrimary:
            model_.trackSolution(Solution::logout);
            // The outcome of the sign-out is not used here. The service must be set, as calling an
            // empty std::function throws.
            services_.signOut([](bool) {});
            return;
        case Action::activeTertiary:
            // Leaves before tracking, so no solution is reported when there is no article to open.
            if (!supportArticleURL_) return;
            model_.trackSolution(Solution::contactSupport);
            if (services_.workspace) services_.workspace->openUrl(*supportArticleURL_);
            dismiss();
            return;
        case Action::openAppPreferences:
            model_.trackSolution(Solution::switchProtocol);
            services_.openPreferences(1);
            dismiss();
            return;
        case Action::resolutionPrimary:
        case Action::activePrimary:
            model_.trackSolution(Solution::switchLocation);
            if (services_.center) {
                // The std::any carries a Tab, so an observer has to any_cast to exactly that type.
                services_.center->post(kit::AppMainViewController::kAppShowController,
                                       std::any(kit::AppMainViewController::Tab::Locations));
            }
            dismiss();
            return;
    }
}

}  // namespace qox::support
