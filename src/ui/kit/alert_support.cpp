// Support, sharing and rating alerts.
#include "core/graphemes.h"
#include "core/md5_hex.h"
#include "core/plain_text.h"
#include "core/url_components.h"
#include "platform/log.h"
#include "ui/kit/alert.h"
#include "ui/kit/outside_text.h"

#include <regex>

namespace qox::kit {

using Event = core::EventTracker::Event;

const char* Alert::emailPattern() {
    // The common RFC 5322 address form, lower-case classes.
    return R"((?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
           R"(|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")"
           R"()@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)"
           R"(|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|)"
           R"([01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f])"
           R"(|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))";
}

void Alert::showTicketSubmitted(const std::string& ticketNumber) {
    // A blank number gets its own message, which has no placeholder to leave a gap in.
    if (core::isBlankText(ticketNumber)) {
        present(AlertSpec::make("submit.ticket.popup.title",
                                AlertText::key("submit.ticket.popup.message.without.number"),
                                {"ok"}));
        return;
    }
    // A ticket number is a short code; a longer one (a reply gone wrong) is cut so the alert
    // stays readable.
    std::string shown = withoutBidiControls(ticketNumber);
    // One place is given up to the ellipsis, so the result stays within the limit: with a limit of
    // 10, a longer text becomes 9 graphemes and the ellipsis. Counting graphemes rather than bytes
    // keeps the cut from splitting a character.
    if (core::graphemeCount(shown) > kShownTicketNumberLength)
        shown = core::firstGraphemes(shown, kShownTicketNumberLength - 1) + "\u2026";
    // The server's text sits inside our sentence: what is left in it that reads right to left
    // must not turn the sentence around.
    present(AlertSpec::make("submit.ticket.popup.title",
                            AlertText::key("submit.ticket.popup.message %@", {isolated(shown)}),
                            {"ok"}));
}

void Alert::showCharacterLimitExceeded() {
    present(
        AlertSpec::make("warning", AlertText::key("character.limit.exceeded.messsage"), {"ok"}));
}

void Alert::showReferAFriend() {
    // Keeps this object alive until the answer comes, since the callback opens the link and tracks
    // through it.
    auto self = shared_from_this();
    present(AlertSpec::make("alert.refer.a.friend.title",
                            AlertText::key("alert.refer.a.friend.message"),
                            {"alert.refer.a.friend.button.one", "alert.refer.a.friend.button.two"}),
            [self](int response) { self->openReferAFriendLink(response); });
}

// Builds the invitation address in layers: the base link, the application's query items, the user
// name, then the identity items if the user qualifies. It returns nothing only when there is no
// link source; a later layer that fails leaves what was built before it.
std::optional<std::string> Alert::referAFriendLink() const {
    if (!context_.webLinks) return std::nullopt;
    std::string url = context_.webLinks->urlString(core::WebLink::InviteFriend);
    if (context_.queryItems) {
        auto decorated = context_.queryItems->appendingAppQueryItems(url);
        // If the items cannot be added, the plain address is kept.
        if (decorated) url = decorated.value();
    }
    auto components = core::UrlComponents::parse(url);
    // Without components the page opens with the application's items only.
    if (!components) return url;
    const auto& user = context_.user;
    const std::string vpnUsername = user ? user->vpnUsername() : std::string();
    // The item is added even with no user or an empty name; it then carries no value instead of an
    // empty string.
    components.value().appendQueryItem(
        "sUsername",
        vpnUsername.empty() ? std::nullopt : std::optional<std::string_view>(vpnUsername));

    bool identity = false;
    if (user) {
        const std::string method = user->loginMethod();
        if (method == "email") {
            identity = true;
        } else if (method != "username") {
            // Static, so this long pattern is compiled once, on first need. It has no anchors, and
            // a missing login name is searched as an empty text, which cannot match because the
            // pattern needs an "@".
            static const std::regex email(emailPattern());
            identity =
                user->rememberMe() && std::regex_search(user->loginUsername().value_or(""), email);
        }
    }
    if (identity) {
        const std::string uuid = user->uuid();
        components.value().appendQueryItem("uuid", uuid);
        // The hash covers the uuid followed directly by the salt: "abc" and "xyz" are hashed as
        // "abcxyz". Another order or a separator would give a different token.
        components.value().appendQueryItem("token", core::md5Hex(uuid + context_.linkSalt));
    }
    return components.value().string();
}

void Alert::openReferAFriendLink(int response) {
    if (response == kSecond) {
        track(Event::appReferAFriend, {{"referred", false}});
        return;
    }
    // Any answer but the first two, such as -1000 for a sheet ended from outside, is no choice by
    // the user: nothing is stored, opened or tracked.
    if (response != kFirst) return;
    // The flag and the event below record the choice itself, whether or not a link could be
    // opened.
    if (context_.preservedPreferences) context_.preservedPreferences->setReferredAFriend(true);
    const auto link = referAFriendLink();
    if (link && context_.workspace) {
        context_.workspace->openUrl(*link);
    } else {
        platform::Log::line("Alert", "no invitation link to open");
    }
    track(Event::appReferAFriend, {{"referred", true}});
}

void Alert::showRateApp(bool isPopup) {
    auto self = shared_from_this();
    present(
        AlertSpec::make("alert.rate.on.store.title", AlertText::key("alert.rate.on.store.message"),
                        {"alert.rate.on.store.button.one", "alert.rate.on.store.button.two",
                         "alert.rate.on.store.button.three"}),
        [self, isPopup](int response) { self->rateAppAction(response, isPopup); });
}

void Alert::rateAppAction(int response, bool isPopup) {
    std::string action;
    if (response == kFirst) {
        action = "Rate 5 Stars";
    } else if (response == kSecond) {
        action = "Remind Later";
    } else if (response == kThird) {
        action = "Do not ask again";
    } else {
        // Leaves before the preference and the event, so an alert that ended without a button
        // counts as no answer.
        return;
    }
    // "Remind Later" leaves the flag unset. "Do not ask again" sets it just as a rating does.
    if (response != kSecond && context_.preservedPreferences) {
        context_.preservedPreferences->setRatedOnStore(true);
    }
    // Whether the prompt was a popup changes only this label, not what the answer does.
    track(Event::appStoreRating,
          {{"action", action}, {"prompt-type", isPopup ? "popup" : "in-session"}});
}

}  // namespace qox::kit
