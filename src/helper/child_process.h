#pragma once

#include "platform/error.h"

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qox::helper {

// How a child starts. A stream descriptor of -1 leaves that stream inherited.
struct SpawnOptions {
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // When set, the child gets these descriptors as 3, 4, ... in this order, and no other
    // descriptor above 2, close-on-exec or not.
    std::optional<std::vector<int>> passedFds;
    // When set, the child's whole environment ("NAME=value" entries); otherwise the helper's.
    std::optional<std::vector<std::string>> environment;
};

// Starts tools directly with posix_spawn: never through a shell, so no argument is ever
// interpreted. argv[0] is the path. A descriptor of -1 leaves that stream inherited.
class ChildProcess {
  public:
    static qox::Result<ChildProcess> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           int stdinFd = -1, int stdoutFd = -1, int stderrFd = -1);
    static qox::Result<ChildProcess> spawn(const std::string& path,
                                           const std::vector<std::string>& arguments,
                                           const SpawnOptions& options);

    // Waits for the child to end: its exit status, or 128 + the signal that ended it.
    int wait();

    pid_t pid() const { return pid_; }

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Runs a tool to its end; -1 when it cannot be started.
int runAndWait(const std::string& path, const std::vector<std::string>& arguments);

struct CapturedRun {
    int status = -1;     // as ChildProcess::wait gives it
    std::string output;  // standard output and error together, cut at the cap
};

// Runs a tool with its standard output and error on one pipe (options' own stream descriptors
// for them are ignored), keeping at most maxOutput bytes of what it writes. A tool still running
// when the time-out has passed is killed and reaped, and that is an error, as is a failed start.
qox::Result<CapturedRun> runCaptured(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     SpawnOptions options, std::chrono::milliseconds timeout,
                                     std::size_t maxOutput);

}  // namespace qox::helper
