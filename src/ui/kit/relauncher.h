#pragma once

#include "platform/error.h"
#include "platform/workspace.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qox::kit {

// Set once, just before a relaunch asks the application to quit: the quit then skips the
// disconnect it otherwise makes. Nothing sets it back.
bool isRelaunching();
void setRelaunching();

// Starts a new instance of the application and ends this one. The new instance gets
// "--relaunched" and waits for this one to release the single-instance name.
class Relauncher {
  public:
    static constexpr const char* kRelaunchedArgument = "--relaunched";
    static constexpr const char* kShell = "/bin/sh";

    struct Environment {
        std::shared_ptr<platform::Workspace> workspace;
        std::string executablePath;
        std::optional<std::string> restartScript;  // resources/restart.sh when present
        std::function<void()> terminate;           // an orderly quit of the application
    };

    explicit Relauncher(Environment environment) : environment_(std::move(environment)) {}

    // Sets the relaunch flag, starts the executable with "--relaunched" and quits. The new
    // instance's wait for the name replaces a fixed delay.
    Status relaunchApp();
    // For a new instance given "--relaunched": waits while `busName` is still owned by the
    // instance it replaces, polling every `step`, up to `timeout`. True once the name is free.
    static bool waitForPreviousInstance(
        platform::Workspace& workspace, const std::string& busName,
        std::chrono::milliseconds timeout, std::chrono::milliseconds step,
        const std::function<void(std::chrono::milliseconds)>& sleep);

    // Runs the restart script with the executable as its argument and quits on the main queue;
    // the flag stays unset. An error (logged) when the script is missing or cannot start.
    Status restartApplication();

  private:
    Environment environment_;
};

}  // namespace qox::kit
