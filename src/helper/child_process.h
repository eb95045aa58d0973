#pragma once

#include "platform/error.h"

#include <sys/types.h>
#include <string>
#include <vector>

namespace qox::helper {

// Starts tools directly with posix_spawn: never through a shell, so no argument is ever
// interpreted. argv[0] is the path. A descriptor of -1 leaves that stream inherited.
class ChildProcess {
  public:
    static qox::Result<ChildProcess> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           int stdinFd = -1, int stdoutFd = -1, int stderrFd = -1);

    // Waits for the child to end: its exit status, or 128 + the signal that ended it.
    int wait();

    pid_t pid() const { return pid_; }

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Runs a tool to its end; -1 when it cannot be started.
int runAndWait(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace qox::helper
