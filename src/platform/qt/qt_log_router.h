#pragma once

namespace qox::platform {

// Sends the application's log lines to Qt logging categories named after their source folders
// ("qox.core", "qox.ui.dashboard"): warnings and errors are on; info and debug lines are off
// unless QT_LOGGING_RULES turns them on ("qox*.info=true", "qox.core.debug=true").
void routeLogToQtCategories();

}  // namespace qox::platform
