/*
 * Translates the texts of a notification into enum values and decides which pushed values are
 * acceptable. NotificationsActions uses the lookups to find a notification name or a tab, and the
 * checks before it opens a link or a program. The functions keep no state and do not touch the
 * disk; desktopFileCandidates only builds paths for its caller to test.
 */
#include "ui/dashboard/push_actions.h"

#include "core/push_notification_names.h"
#include "core/site_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qox::dashboard {

namespace {

// A new action needs a row here with the array size raised, a case in pushActionNotificationName,
// and an observer in NotificationsController, or its button will do nothing useful.
constexpr std::array<std::pair<const char*, PushAction>, 5> kActionTexts{{
    {"url", PushAction::url},
    {"app", PushAction::app},
    {"screen", PushAction::screen},
    {"member_area", PushAction::memberArea},
    {"quick_connect", PushAction::quickConnect},
}};

constexpr std::array<std::pair<const char*, PushScreen>, 6> kScreenTexts{{
    {"dashboard", PushScreen::dashboard},
    {"locations", PushScreen::locations},
    {"support", PushScreen::support},
    {"profile", PushScreen::profile},
    {"settings", PushScreen::settings},
    {"refer-a-friend", PushScreen::referAFriend},
}};

// The bound 0x20 includes the space itself. The cast matters where char is signed: bytes of 0x80
// and up would otherwise be negative and count as control characters.
bool hasBlankOrControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char seen) {
               return std::tolower(static_cast<unsigned char>(seen)) == wanted;
           });
}

}  // namespace

std::optional<PushAction> pushActionFromText(const std::string& text) {
    for (const auto& [name, action] : kActionTexts) {
        if (text == name) return action;
    }
    return std::nullopt;
}

// The switch has no default, so compilers that warn about unhandled enumerators point here when
// one is added. The empty name is reached only by a value outside the enum.
const char* pushActionNotificationName(PushAction action) {
    switch (action) {
        case PushAction::url:
            return core::openUrlPushNotification.data();
        case PushAction::app:
            return core::openAppPushNotification.data();
        case PushAction::screen:
            return core::openScreenPushNotification.data();
        case PushAction::memberArea:
            return core::openMemberAreaPushNotification.data();
        case PushAction::quickConnect:
            return core::quickConnectPushNotification.data();
    }
    return "";
}

std::optional<PushScreen> pushScreenFromText(const std::string& text) {
    for (const auto& [name, screen] : kScreenTexts) {
        if (text == name) return screen;
    }
    return std::nullopt;
}

kit::AppMainViewController::Tab tabForPushScreen(PushScreen screen) {
    using Tab = kit::AppMainViewController::Tab;
    switch (screen) {
        case PushScreen::dashboard:
            return Tab::Dashboard;
        case PushScreen::locations:
            return Tab::Locations;
        case PushScreen::support:
            return Tab::Support1;
        case PushScreen::profile:
            return Tab::Profile;
        // Settings has no tab of its own in this mapping; openScreen opens the preferences window
        // separately and the main window goes to Notifications.
        case PushScreen::settings:
            return Tab::Notifications;
        case PushScreen::referAFriend:
            return Tab::ReferFriend;
    }
    return Tab::Dashboard;
}

bool isWholeWebLink(const std::string& text) {
    // Browsers commonly read a backslash as a slash, which would move the end of the host, so a
    // link containing one is refused outright.
    if (hasBlankOrControl(text) || text.find('\\') != std::string::npos) return false;
    std::string rest;
    if (startsWith(text, "https://")) {
        rest = text.substr(8);
    } else if (startsWith(text, "http://")) {
        rest = text.substr(7);
    } else {
        return false;
    }
    // A host must follow, and no user part that could disguise it.
    const auto hostEnd = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, hostEnd);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    // The colon allows a port, and the brackets with it allow IPv6 literals. A "%" is refused, so
    // a percent-encoded host does not pass.
    return std::all_of(authority.begin(), authority.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']';
    });
}

// The name becomes part of a file path in desktopFileCandidates, so no slash may get through:
// "org.example.App" passes, "a/b" and ".." do not. The explicit ranges keep the result independent
// of the locale.
bool isPlainAppName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool isSitePath(const std::string& text) {
    return core::isSitePath(text);
}

// The name is inserted as given, so callers check it with isPlainAppName first. With home
// "/home/user", the other two unset and name "editor", the first result is
// "/home/user/.local/share/applications/editor.desktop", followed by the ones under
// /usr/local/share and /usr/share.
std::vector<std::string> desktopFileCandidates(const std::string& name,
                                               const std::optional<std::string>& dataHome,
                                               const std::optional<std::string>& home,
                                               const std::optional<std::string>& dataDirs) {
    std::vector<std::string> folders;
    // An unset, empty or relative data home falls through to the home folder; without that either,
    // only the system folders are searched.
    if (dataHome && !dataHome->empty() && dataHome->front() == '/') {
        folders.push_back(*dataHome);
    } else if (home && !home->empty()) {
        folders.push_back(*home + "/.local/share");
    }
    const std::string dirs =
        dataDirs && !dataDirs->empty() ? *dataDirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // The min turns "not found" into the end of the string, so the last entry needs no special
        // case. For "/a:/b" the entries are 0 to 2 and 3 to 5; start then becomes 6, past the size
        // of 5, and the loop ends.
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        // Relative entries are invalid by the XDG rules and would follow the working folder.
        if (!dir.empty() && dir.front() == '/') folders.push_back(dir);
        start = end + 1;
    }
    std::vector<std::string> candidates;
    // Each folder is a copy, trimmed so that "/usr/share/" gives "/usr/share/applications/"
    // without a doubled slash. The order is kept, which is what puts the user's own file first.
    for (auto folder : folders) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        candidates.push_back(folder + "/applications/" + name + ".desktop");
    }
    return candidates;
}

}  // namespace qox::dashboard
