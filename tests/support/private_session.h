#pragma once

// A desktop session of the test process's own: a private D-Bus session bus (nothing on it is
// activatable, so no keyring or notification daemon the machine has installed starts on it), its
// own XDG folders and runtime folder (the single-instance socket lives there), and a desktop
// whose opener records the addresses it is given instead of starting a browser. The test mains
// start it before the application object, which reads the bus address; child processes inherit
// it all. Test programs can then run side by side: each claims bus names on its own bus.

#include "script_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace qox::testing {

class PrivateSession {
  public:
    // The listing that test discovery asks for needs no session.
    static bool wanted(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--gtest_list_tests") return false;
        }
        return true;
    }

    // A test program that a test starts again (a child run of one case) stays in the session,
    // or in what the test left of it, and starts none.
    PrivateSession() {
        namespace fs = std::filesystem;
        if (std::getenv(kMarker) != nullptr) return;
        std::string pattern = (fs::temp_directory_path() / "qox-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the session folder");
        dir_ = pattern;
        for (const char* sub : {"config", "data", "cache", "run", "bin"}) {
            fs::create_directories(dir_ / sub);
        }
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        // The system's entries and associations (an installed browser) are not this desktop's.
        ::setenv("XDG_CONFIG_DIRS", (dir_ / "system-config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "system-data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        ::setenv(kMarker, dir_.c_str(), 1);
        useRecordingDesktop();
        startBus();
    }
    ~PrivateSession() { end(); }

    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    // Stops the bus and removes the folder; a main that ends with _Exit calls it first.
    void end() {
        if (busPid_ > 0) {
            ::kill(busPid_, SIGTERM);
            ::waitpid(busPid_, nullptr, 0);
            busPid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

  private:
    static constexpr const char* kMarker = "QOX_TEST_SESSION";

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "test session: %s: %s\n", what, std::strerror(errno));
        std::_Exit(2);
    }

    // Whatever browser the machine has, no test opens it: the opener records, and the desktop
    // names no default handler, as on a machine without one (neither xdg-mime nor the XDG
    // folders, which are the session's own). A test that plays a desktop puts
    // its own in front on PATH.
    void useRecordingDesktop() {
        writeScript(dir_ / "bin" / "xdg-open",
                    "echo \"$1\" >> '" + (dir_ / "desktop-opened.txt").string() + "'");
        writeScript(dir_ / "bin" / "xdg-mime", "exit 0");
        const char* path = std::getenv("PATH");
        const std::string value =
            (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        ::setenv("PATH", value.c_str(), 1);
        ::unsetenv("BROWSER");
    }

    void startBus() {
        const auto config = dir_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path="
            << (dir_ / "run" / "bus").string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe for the bus");
        const pid_t parent = ::getpid();
        busPid_ = ::fork();
        if (busPid_ < 0) fail("cannot start dbus-daemon");
        if (busPid_ == 0) {
            // The bus ends with the test process, even one that a time-out killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) std::_Exit(0);
            ::dup2(fds[1], STDOUT_FILENO);
            // Its notes (an fd limit it may not raise) are no test's output.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
            const std::string configArgument = "--config-file=" + config.string();
            ::execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork",
                     "--print-address=1", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string address;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
        ::close(fds[0]);
        if (address.empty()) fail("dbus-daemon gave no address");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_PID");
    }

    std::filesystem::path dir_;
    pid_t busPid_ = -1;
};

}  // namespace qox::testing
