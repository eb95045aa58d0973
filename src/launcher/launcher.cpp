/*
 * Starts the main application and decides whether the launcher must stay alive afterwards. load()
 * supplies the application's identifier, used to detect it and to match its notice, and its name,
 * used to build the path to start. launchMainAppIfNeeded() returns an exit code when there is
 * nothing to wait for; otherwise it returns none, and the observer's handler later ends the wait
 * through quit_.
 */
#include "launcher/launcher.h"

#include <cstdio>
#include <filesystem>

namespace qox::launcher {

Result<LauncherConfiguration> LauncherConfiguration::load(const platform::Bundle& bundle) {
    // Checked first, so a problem with the plist itself is not reported as a missing key.
    if (bundle.infoError()) return *bundle.infoError();
    LauncherConfiguration configuration;
    const std::pair<const char*, std::string*> keys[] = {
        {kApplicationBundleIdentifierKey, &configuration.applicationBundleIdentifier},
        {kApplicationNameKey, &configuration.applicationName},
    };
    // Stops at the first missing or empty value: with both absent, only the bundle identifier is
    // named.
    for (const auto& [key, out] : keys) {
        auto value = bundle.string(key);
        if (!value || value->empty()) {
            return Error{
                "Launcher", 1,
                std::string("The launcher's Info.plist has no text under \"") + key + "\"."};
        }
        *out = *value;
    }
    // Optional, unlike the two keys above: when empty, launchMainAppIfNeeded() skips the
    // registration.
    configuration.ownIdentifier = bundle.bundleIdentifier().value_or("");
    return configuration;
}

Launcher::Launcher(LauncherConfiguration configuration, platform::Workspace& workspace,
                   platform::DistributedNotificationCenter* distributed, std::string ownFolder,
                   std::function<void(int)> quit)
    : configuration_(std::move(configuration)),
      workspace_(workspace),
      distributed_(distributed),
      ownFolder_(std::move(ownFolder)),
      quit_(std::move(quit)) {}

Launcher::~Launcher() {
    // The handler captures this, so it must not outlive the launcher. The token is not valid if no
    // observer was added.
    if (distributed_ && observer_.isValid()) distributed_->removeObserver(observer_);
}

std::string Launcher::applicationPath() const {
    // Folder "/opt/app" and name "Main" give "/opt/app/Main"; an absolute name would replace the
    // folder.
    return (std::filesystem::path(ownFolder_) / configuration_.applicationName).string();
}

std::optional<int> Launcher::launchMainAppIfNeeded() {
    const std::string& application = configuration_.applicationBundleIdentifier;
    if (workspace_.isApplicationRunning(application)) return 0;

    if (distributed_) {
        if (!configuration_.ownIdentifier.empty()) {
            // A failed claim is only logged; the application is started all the same.
            if (auto claimed = workspace_.registerRunningInstance(configuration_.ownIdentifier);
                !claimed) {
                std::fprintf(stderr, "QoxVPNLauncher: %s\n",
                             claimed.error().localizedDescription.c_str());
            }
        }
        // In place before the application starts, so its start-up notice cannot be missed.
        observer_ = distributed_->addObserver(
            kKillLauncher, [this, application](const std::string&, const std::string& object) {
                // Anything on the session may post; only the application's own notice counts.
                if (object == application && quit_) quit_(0);
            });
    }

    if (auto started = workspace_.launchApplication(applicationPath(), {}); !started) {
        // Waiting for a notice from an application that never started would last until logout.
        std::fprintf(stderr, "QoxVPNLauncher: cannot start %s: %s\n", applicationPath().c_str(),
                     started.error().localizedDescription.c_str());
        return 1;
    }
    // With no notification centre no notice can arrive, so a successful start is the end of the
    // work.
    if (!distributed_) return 0;
    return std::nullopt;
}

}  // namespace qox::launcher
