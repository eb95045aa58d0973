/*
 * Checks what a notification asks for and carries it out. performCallToAction turns a row's action
 * text into a notification on the center; when that comes back through an observer, the matching
 * handler checks the object's form before it opens anything. Links and programs go through the
 * workspace, screens through another posted notification, and connections through
 * NotificationsListModel and its connector. Most refused input is logged in a shortened form by
 * logRefused.
 */
#include "ui/dashboard/notifications_list_model.h"

#include "core/web_link.h"
#include "platform/log.h"
#include "ui/dashboard/member_area_links.h"
#include "ui/dashboard/push_actions.h"

namespace qox::dashboard {

namespace {

// The pointer form of any_cast gives null instead of throwing when the object is empty or holds
// another type. The match is exact: a const char* does not count as text. The result points into
// the object and is valid only as long as it is.
const std::string* pushedText(const std::any& object) {
    return std::any_cast<std::string>(&object);
}

// What a refusal log shows of pushed text: no query or fragment (they may carry tokens), no
// user part, no control characters, and not more than a line's worth.
std::string shownInLog(const std::string* text) {
    if (text == nullptr) return "(not a text)";
    std::string shown = text->substr(0, text->find_first_of("?#"));
    if (const auto scheme = shown.find("://"); scheme != std::string::npos) {
        const auto at = shown.find('@', scheme + 3);
        if (at != std::string::npos && at < shown.find('/', scheme + 3)) {
            shown.erase(scheme + 3, at + 1 - (scheme + 3));
        }
    }
    constexpr std::size_t kMaxShown = 120;
    // The limit counts bytes, so a longer text ends up as 120 bytes plus the three dots.
    if (shown.size() > kMaxShown) shown = shown.substr(0, kMaxShown) + "...";
    for (char& c : shown) {
        // Replacing control characters keeps a line break in the text from splitting the log
        // entry. Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // would be replaced too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return shown;
}

void logRefused(const char* what, const std::string* text) {
    platform::Log::line("NotificationsController",
                        std::string("Refused a pushed ") + what + ": " + shownInLog(text));
}

}  // namespace

// The connector is built from the member services_, because the parameter has already been moved
// from. This relies on services_ being declared before connector_.
NotificationsListModel::NotificationsListModel(DashboardServices services)
    : services_(std::move(services)), connector_(services_) {}

std::optional<std::string> NotificationsListModel::memberAreaURL(
    const std::string& redirectTo) const {
    const auto& context = services_.context;
    // An empty result has two causes: the target is not a site path, or the context has no web
    // links to build on.
    if (!isSitePath(redirectTo) || !context.webLinks) return std::nullopt;
    MemberAreaLinks links(context.user, context.queryItems, context.linkSalt);
    return links.link(context.webLinks->urlString(core::WebLink::AutoLogin),
                      {{"redirect_to", redirectTo}});
}

void NotificationsListModel::quickConnect() {
    // A true answer ends the action here, so one request does not both stop a tunnel and start a
    // new one.
    if (services_.stopActiveTunnel(services_.vpnStatus())) return;
    connectToRecommendedLocation();
}

void NotificationsListModel::connectToRecommendedLocation() {
    connector_.connectToRecommended(origin(core::SelectedInterface::Recommended));
}

ConnectOrigin NotificationsListModel::origin(core::SelectedInterface interface) {
    ConnectOrigin origin;
    origin.interface = interface;
    origin.screen = core::SelectedInterfaceScreen::Topbar;
    origin.dedicatedScreen = core::SelectedInterfaceScreen::Topbar;
    return origin;
}

void NotificationsListModel::connect(const catalogue::Server& to,
                                     core::SelectedInterface interface) {
    connector_.connect(to, origin(interface));
}

// The model also copies services_ after the move, so services_ must stay declared before model_.
NotificationsActions::NotificationsActions(DashboardServices services, Hooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)), model_(services_) {}

void NotificationsActions::openURL(const std::any& object) {
    const auto* text = pushedText(object);
    // The form is checked before the workspace, so a bad link is logged even when there is nothing
    // to open it with.
    if (!text || !isWholeWebLink(*text)) {
        logRefused("link", text);
        return;
    }
    if (!services_.context.workspace) return;
    services_.context.workspace->openUrl(*text);
}

void NotificationsActions::openApp(const std::any& object) {
    const auto* name = pushedText(object);
    if (!name || !isPlainAppName(*name)) {
        logRefused("app name", name);
        return;
    }
    if (!services_.context.workspace) return;
    if (!hooks_.desktopFiles || !hooks_.fileExists) return;
    // The first candidate that exists decides. If launching it fails, the error is logged and no
    // later candidate is tried; if none exists, the method ends without a log entry.
    for (const auto& path : hooks_.desktopFiles(*name)) {
        if (!hooks_.fileExists(path)) continue;
        const auto started = services_.context.workspace->launchApplication(kGio, {"launch", path});
        if (!started) platform::Log::line("openApp", started.error().localizedDescription);
        return;
    }
}

void NotificationsActions::openScreen(const std::any& object) {
    const auto* text = pushedText(object);
    const auto screen = text ? pushScreenFromText(*text) : std::nullopt;
    if (!screen) {
        logRefused("screen", text);
        return;
    }
    // Settings does not return early: the preferences window is opened and the tab is posted as
    // well, which tabForPushScreen maps to Notifications.
    if (*screen == PushScreen::settings) {
        if (hooks_.openPreferences) {
            hooks_.openPreferences();
        } else {
            platform::Log::line("NotificationsController",
                                "seguePreferences: no settings window yet");
        }
    }
    services_.center().post(kAppShowController, std::any(tabForPushScreen(*screen)));
}

void NotificationsActions::openMemberArea(const std::any& object) {
    const auto* text = pushedText(object);
    if (!text || !services_.context.workspace) return;
    const auto url = model_.memberAreaURL(*text);
    // Reached for a text that is no site path, but also when the context has no web links.
    if (!url) {
        logRefused("member-area path", text);
        return;
    }
    services_.context.workspace->openUrl(*url);
}

void NotificationsActions::quickConnect() {
    model_.quickConnect();
}

void NotificationsActions::viewWillAppear() {
    const auto& context = services_.context;
    if (!context.eventTracker) return;
    // With no user the event reports 0 unread notifications.
    const auto unread = context.user ? context.user->unreadNotificationCount() : 0;
    context.eventTracker->track(core::EventTracker::Event::appViewNotificationCenter,
                                nlohmann::json{{"pending_notifications", unread}});
}

void NotificationsActions::performCallToAction(const std::optional<std::string>& action,
                                               const std::optional<std::string>& value) {
    // Only texts known to pushActionFromText are posted. A missing action is passed on as null and
    // logged as "(not a text)".
    const auto known = action ? pushActionFromText(*action) : std::nullopt;
    if (!known) {
        logRefused("action", action ? &*action : nullptr);
        return;
    }
    // A missing value is posted as an empty object. The handlers that need a text then open
    // nothing, while quick connect works without one.
    services_.center().post(pushActionNotificationName(*known),
                            value ? std::any(*value) : std::any());
}

}  // namespace qox::dashboard
