#pragma once

#include "platform/error.h"

#include <functional>
#include <string>
#include <vector>

namespace qox::platform {

// The desktop around the application: the browser, other programs, running instances.
class Workspace {
  public:
    virtual ~Workspace() = default;
    // Opens the URL with the user's default handler; false when nothing could open it.
    virtual bool openUrl(const std::string& url) = 0;
    // The same, and `failedToOpen` runs (on this thread) when the handler, once started, gives
    // up at once (a browser that cannot start). Handlers that cannot tell never call it.
    virtual bool openUrlWatched(const std::string& url, std::function<void()> failedToOpen) {
        (void)failedToOpen;
        return openUrl(url);
    }
    // Starts the program detached, with the arguments passed as they are (never through a shell).
    virtual Status launchApplication(const std::string& path,
                                     const std::vector<std::string>& arguments) = 0;
    // Whether a process owns the well-known bus name; false when there is no session bus.
    virtual bool isApplicationRunning(const std::string& busName) = 0;
    // Claims the bus name for this process; an error when another process owns it or no bus.
    virtual Status registerRunningInstance(const std::string& busName) = 0;
};

}  // namespace qox::platform
