#pragma once

#include "ui/kit/app_main_tab.h"

#include <optional>
#include <string>
#include <vector>

namespace qox::dashboard {

// What a notification's call-to-action asks for, as its record names it.
enum class PushAction { url, app, screen, memberArea, quickConnect };
std::optional<PushAction> pushActionFromText(const std::string& text);
// The notification name each action is posted under.
const char* pushActionNotificationName(PushAction action);

// The screens a notification can open ("dashboard", "locations", "support", "profile",
// "settings", "refer-a-friend"); other texts, other case included, are none.
enum class PushScreen { dashboard, locations, support, profile, settings, referAFriend };
std::optional<PushScreen> pushScreenFromText(const std::string& text);
kit::AppMainViewController::Tab tabForPushScreen(PushScreen screen);

// Push objects come from outside, so each action accepts only its own narrow form.
// One whole http(s) address, nothing around it, no blanks or control characters.
bool isWholeWebLink(const std::string& text);
// A program name: [A-Za-z0-9._-], not starting with a dot.
bool isPlainAppName(const std::string& name);
// A path of the site: "/" then no second "/", no scheme, no backslash, no blanks.
bool isSitePath(const std::string& text);

// The .desktop files to try for `name`, the user's applications folders before the system's
// ($XDG_DATA_HOME, else ~/.local/share; then $XDG_DATA_DIRS, else /usr/local/share:/usr/share).
std::vector<std::string> desktopFileCandidates(const std::string& name,
                                               const std::optional<std::string>& dataHome,
                                               const std::optional<std::string>& home,
                                               const std::optional<std::string>& dataDirs);

}  // namespace qox::dashboard
