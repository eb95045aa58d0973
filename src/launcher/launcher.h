#pragma once

#include "platform/bundle.h"
#include "platform/distributed_notification_center.h"
#include "platform/error.h"
#include "platform/workspace.h"

#include <functional>
#include <optional>
#include <string>

namespace qox::launcher {

// The launcher's own Info.plist settings.
struct LauncherConfiguration {
    static constexpr const char* kApplicationBundleIdentifierKey = "Application Bundle identifier";
    static constexpr const char* kApplicationNameKey = "Application Name";

    std::string applicationBundleIdentifier;
    std::string applicationName;
    std::string ownIdentifier;  // "CFBundleIdentifier"

    // An error naming the first missing or non-text key.
    static Result<LauncherConfiguration> load(const platform::Bundle& bundle);
};

// The login item: starts the main application unless it runs, then waits for its
// "killQoxVPNLauncher". Without a session bus it starts the application and ends.
class Launcher {
  public:
    static constexpr const char* kKillLauncher = "killQoxVPNLauncher";

    // `distributed` is none without a session bus; `quit` ends the event loop with a code.
    Launcher(LauncherConfiguration configuration, platform::Workspace& workspace,
             platform::DistributedNotificationCenter* distributed, std::string ownFolder,
             std::function<void(int)> quit);
    ~Launcher();

    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // The exit code when the launcher is done at once; none when it waits for the notice.
    std::optional<int> launchMainAppIfNeeded();

    std::string applicationPath() const;

  private:
    LauncherConfiguration configuration_;
    platform::Workspace& workspace_;
    platform::DistributedNotificationCenter* distributed_;
    std::string ownFolder_;
    std::function<void(int)> quit_;
    platform::DistributedNotificationCenter::Token observer_;
};

}  // namespace qox::launcher
