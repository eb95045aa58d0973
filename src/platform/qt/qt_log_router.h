#pragma once

namespace qox::platform {

// Sends the application's log lines to Qt logging categories named after their source folders
// ("qox.core", "qox.ui.dashboard"): debug lines are off unless QT_LOGGING_RULES turns them on
// ("qox.core.debug=true"); info, warnings and errors are on.
void routeLogToQtCategories();

}  // namespace qox::platform
