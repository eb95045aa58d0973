#include "helper/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace qox::helper {

qox::Result<ChildProcess> ChildProcess::spawn(const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              int stdinFd, int stdoutFd, int stderrFd) {
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(path);
    for (const auto& argument : arguments) {
        // An embedded NUL would silently cut the argument short.
        if (argument.find('\0') != std::string::npos) {
            return qox::Error{"ChildProcess", EINVAL, "argument holds a NUL byte", {}};
        }
        storage.push_back(argument);
    }
    std::vector<char*> argv;
    for (auto& text : storage) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);

    // The helper ignores SIGPIPE; its children must get the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        return qox::Error{
            "ChildProcess", rc, "cannot start " + path + ": " + std::strerror(rc), {}};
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

}  // namespace qox::helper
