#pragma once

// A child process (the application or the launcher) run offscreen, its standard output and
// standard error read by the test.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace qox::app::testing {

// Starts the real application offscreen and reads its standard output.
class RunningApp {
  public:
    // A plain run writes warnings and errors only; the tests read the info lines of a verbose
    // one.
    enum class Logging { Verbose, Plain };
    static constexpr const char* kVerboseRules = "QT_LOGGING_RULES=qox*.info=true";

#ifdef QOX_APP_BINARY
    explicit RunningApp(std::vector<std::string> arguments = {}, Logging logging = Logging::Verbose)
        : RunningApp(QOX_APP_BINARY, std::move(arguments), logging) {}
#endif
    explicit RunningApp(const char* binary, std::vector<std::string> arguments = {},
                        Logging logging = Logging::Verbose) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int pipeFds[2];
        // Standard output and standard error both reach the test.
        if (::pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).starts_with("QT_LOGGING_RULES=")) continue;
            environment.push_back(*entry);
        }
        if (logging == Logging::Verbose) environment.push_back(const_cast<char*>(kVerboseRules));
        environment.push_back(nullptr);
        if (posix_spawn(&pid_, binary, &actions, nullptr, argv.data(), environment.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~RunningApp() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool started() const {
        return pid_ > 0;
    }
    pid_t pid() const {
        return pid_;
    }

    // Reads standard output until `text` shows or the time-out passes.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[512];
            auto count = ::read(out_, buffer, sizeof buffer);
            if (count <= 0) {
                closed_ = true;
                return output_.find(text) != std::string::npos;
            }
            output_.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    // Waits for the process to end by itself; returns its exit status or -1.
    int wait(std::chrono::seconds timeout) {
        return terminate(0, timeout);
    }

    // Sends the signal and returns the exit status, or -1 when it did not exit in time.
    int terminate(int signal, std::chrono::seconds timeout) {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20000);
        }
        return -1;
    }

    // Reads what is left of the output once the process has ended.
    const std::string& readToEnd(std::chrono::seconds timeout) {
        waitForOutput(std::string(1, '\0'), timeout);
        return output_;
    }

    const std::string& output() const {
        return output_;
    }
    // The process has ended and its output is all read.
    bool outputClosed() const {
        return closed_;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    bool closed_ = false;
};

}  // namespace qox::app::testing
