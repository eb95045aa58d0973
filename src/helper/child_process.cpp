#include "helper/child_process.h"

#include "platform/xpc/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace qox::helper {

using platform::xpc::UniqueFd;

namespace {

qox::Error childError(int code, std::string text) {
    return qox::Error{"ChildProcess", code, std::move(text), {}};
}

// Appends what one read gives, keeping at most max bytes. False once the output has ended.
bool readSome(int fd, std::string& output, std::size_t max) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0) return errno == EINTR;
    if (n == 0) return false;
    const std::size_t room = max > output.size() ? max - output.size() : 0;
    output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    return true;
}

// In the forked child: reports errno to the parent and ends.
[[noreturn]] void childFailed(int errorFd) {
    const int error = errno;
    (void)::write(errorFd, &error, sizeof(error));
    ::_exit(127);
}

}  // namespace

qox::Result<ChildProcess> ChildProcess::spawn(const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              int stdinFd, int stdoutFd, int stderrFd) {
    SpawnOptions options;
    options.stdinFd = stdinFd;
    options.stdoutFd = stdoutFd;
    options.stderrFd = stderrFd;
    return spawn(path, arguments, options);
}

qox::Result<ChildProcess> ChildProcess::spawn(const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              const SpawnOptions& options) {
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(path);
    for (const auto& argument : arguments) {
        // An embedded NUL would silently cut the argument short.
        if (argument.find('\0') != std::string::npos) {
            return childError(EINVAL, "argument holds a NUL byte");
        }
        storage.push_back(argument);
    }
    std::vector<char*> argv;
    for (auto& text : storage) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentStorage;
    std::vector<char*> environment;
    if (options.environment) {
        environmentStorage = *options.environment;
        for (auto& entry : environmentStorage) environment.push_back(entry.data());
        environment.push_back(nullptr);
    }

    // Passed descriptors are first copied above their targets, so that no copy into 3, 4, ...
    // can overwrite a descriptor still to be passed. The copies are close-on-exec; their
    // copies into place are not.
    std::vector<UniqueFd> passed;
    const int passedCount = options.passedFds ? static_cast<int>(options.passedFds->size()) : 0;
    for (int i = 0; i < passedCount; ++i) {
        passed.emplace_back(::fcntl((*options.passedFds)[static_cast<std::size_t>(i)],
                                    F_DUPFD_CLOEXEC, 3 + passedCount));
        if (!passed.back().valid()) {
            return childError(errno,
                              std::string("cannot pass a descriptor: ") + std::strerror(errno));
        }
    }

    UniqueFd errorRead, errorWrite;  // the child reports a failed exec here
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return childError(errno, std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        errorRead.reset(fds[0]);
        errorWrite.reset(fds[1]);
    }
    const int streams[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
    const std::vector<int> passedFds = [&] {
        std::vector<int> fds;
        for (const auto& fd : passed) fds.push_back(fd.get());
        return fds;
    }();
    char* const* envp = options.environment ? environment.data() : environ;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) return childError(errno, "cannot start " + path + ": " + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. The child leads a process group of
        // its own, so that a time-out ends whatever it started too, and dies with the daemon.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        for (int target = 0; target < 3; ++target) {
            const int fd = streams[target];
            if (fd == target) {
                ::fcntl(fd, F_SETFD, 0);
            } else if (fd >= 0 && ::dup2(fd, target) < 0) {
                childFailed(errorWrite.get());
            }
        }
        for (std::size_t i = 0; i < passedFds.size(); ++i) {
            if (::dup2(passedFds[i], 3 + static_cast<int>(i)) < 0) childFailed(errorWrite.get());
        }
        // Another thread's descriptor that is not close-on-exec yet must not leak either.
        ::close_range(3 + static_cast<unsigned>(passedFds.size()), ~0U, CLOSE_RANGE_CLOEXEC);
        // The helper ignores SIGPIPE and blocks it on some threads; its children get defaults.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path.c_str(), argv.data(), envp);
        childFailed(errorWrite.get());
    }
    errorWrite.reset();
    int execError = 0;
    for (;;) {
        const ssize_t n = ::read(errorRead.get(), &execError, sizeof(execError));
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof(execError))) execError = 0;
        break;
    }
    if (execError != 0) {
        ChildProcess(pid).wait();
        return childError(execError, "cannot start " + path + ": " + std::strerror(execError));
    }
    return ChildProcess(pid);
}

int ChildProcess::wait() {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int runAndWait(const std::string& path, const std::vector<std::string>& arguments) {
    auto child = ChildProcess::spawn(path, arguments);
    if (!child) return -1;
    return child.value().wait();
}

qox::Result<CapturedRun> runCaptured(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     SpawnOptions options, std::chrono::milliseconds timeout,
                                     std::size_t maxOutput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return childError(errno, std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    options.stdoutFd = writeEnd.get();
    options.stderrFd = writeEnd.get();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto started = ChildProcess::spawn(path, arguments, options);
    writeEnd.reset();  // the output ends when the child (and whatever it started) has gone
    if (!started) return started.error();
    ChildProcess child = started.value();

    // Not reaped until wait(), so the pid cannot name another process before then.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
    const int watchError = pidfd.valid() ? 0 : errno;
    CapturedRun run;
    bool ended = false;
    bool outputOpen = true;
    while (pidfd.valid() && !ended) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entries[2] = {{pidfd.get(), POLLIN, 0},
                             {outputOpen ? readEnd.get() : -1, POLLIN, 0}};
        const int n = ::poll(entries, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (entries[1].revents != 0) outputOpen = readSome(readEnd.get(), run.output, maxOutput);
        if (entries[0].revents & POLLIN) ended = true;
    }
    // Whatever the tool started in its group goes with it.
    ::kill(-child.pid(), SIGKILL);
    if (!ended) {
        child.wait();
        if (watchError != 0) {
            return childError(watchError,
                              "cannot watch " + path + ": " + std::strerror(watchError));
        }
        return childError(ETIMEDOUT,
                          path + " did not end within " + std::to_string(timeout.count()) + " ms");
    }
    // What the child wrote before it ended is still in the pipe (at most its 64 KiB); a
    // descendant that keeps the pipe open is not waited for.
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    for (int reads = 0; outputOpen && reads < 64; ++reads) {
        outputOpen = readSome(readEnd.get(), run.output, maxOutput);
    }
    run.status = child.wait();
    return run;
}

}  // namespace qox::helper
