/*
 * Replaces the running application with a fresh start of itself, either by launching the
 * executable directly or through a shell script that is given its path. Both ways launch first and
 * ask this process to quit afterwards through environment_.terminate. waitForPreviousInstance can
 * hold back a start by polling until the earlier process has gone.
 */
#include "ui/kit/relauncher.h"

#include "platform/log.h"
#include "platform/main_queue.h"

#include <atomic>

namespace qox::kit {

namespace {

std::atomic<bool> relaunching{false};

}  // namespace

bool isRelaunching() {
    return relaunching.load();
}
void setRelaunching() {
    relaunching.store(true);
}

Status Relauncher::relaunchApp() {
    // Set before the quit begins, so code that runs during it already sees isRelaunching() as
    // true.
    setRelaunching();
    if (environment_.workspace) {
        const auto launched = environment_.workspace->launchApplication(environment_.executablePath,
                                                                        {kRelaunchedArgument});
        if (!launched) {
            platform::Log::line("Relaunch failed: " + launched.error().localizedDescription);
        }
    }
    // An orderly quit rather than exit(0): stores are written and helpers released.
    if (environment_.terminate) environment_.terminate();
    return success();
}

bool Relauncher::waitForPreviousInstance(
    platform::Workspace& workspace, const std::string& busName, std::chrono::milliseconds timeout,
    std::chrono::milliseconds step, const std::function<void(std::chrono::milliseconds)>& sleep) {
    std::chrono::milliseconds waited{0};
    while (workspace.isApplicationRunning(busName)) {
        // The running check comes first, so even a zero timeout gets one look. With a 1000 ms
        // timeout and 300 ms steps it sleeps four times and gives up at 1200. The step must be
        // above zero, or the count never grows.
        if (waited >= timeout) {
            platform::Log::line("Relaunch", "the previous instance still runs; starting anyway");
            return false;
        }
        sleep(step);
        waited += step;
    }
    return true;
}

Status Relauncher::restartApplication() {
    platform::Log::line("App Bundle Path: " + environment_.executablePath);
    if (!environment_.restartScript) {
        platform::Log::line("Error: Could not find restart.sh script in bundle resources.");
        return Error{"Relaunch", 1, "restart.sh is missing"};
    }
    platform::Log::line("Helper Script Path: " + *environment_.restartScript);
    platform::Log::line("Launching helper script...");
    // The paths go as arguments, never inside a command text.
    const Status launched =
        environment_.workspace
            ? environment_.workspace->launchApplication(
                  kShell, {*environment_.restartScript, environment_.executablePath})
            : Status(Error{"Relaunch", 2, "no workspace"});
    if (!launched) {
        platform::Log::line("Error: Failed to launch restart script - " +
                            launched.error().localizedDescription);
        return launched;
    }
    platform::Log::line("Helper script launched. Terminating current application.");
    // Queued rather than called inline, so this method can return its result first. The closure
    // holds its own copy of the callback and does not depend on this object.
    platform::MainQueue::async([terminate = environment_.terminate] {
        if (terminate) terminate();
    });
    return success();
}

}  // namespace qox::kit
