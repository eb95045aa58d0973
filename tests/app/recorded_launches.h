#pragma once

#include "platform/qt/qt_workspace.h"
#include "platform/workspace.h"

#include <string>
#include <vector>

namespace qox::app::testing {

// The desktop as the app meets it, except that a program the app starts is recorded, not
// started: the relaunch starts the app's own executable, which in a test is the test program.
class RecordedLaunches : public platform::Workspace {
  public:
    struct Launch {
        std::string path;
        std::vector<std::string> arguments;
    };

    bool openUrl(const std::string& url) override { return desktop_.openUrl(url); }
    bool openUrlWatched(const std::string& url, std::function<void()> failedToOpen) override {
        return desktop_.openUrlWatched(url, std::move(failedToOpen));
    }
    Status launchApplication(const std::string& path,
                             const std::vector<std::string>& arguments) override {
        launches.push_back({path, arguments});
        return success();
    }
    bool isApplicationRunning(const std::string& busName) override {
        return desktop_.isApplicationRunning(busName);
    }
    Status registerRunningInstance(const std::string& busName) override {
        return desktop_.registerRunningInstance(busName);
    }

    // On the main thread, where the app starts programs.
    std::vector<Launch> launches;

  private:
    platform::QtWorkspace desktop_;
};

}  // namespace qox::app::testing
