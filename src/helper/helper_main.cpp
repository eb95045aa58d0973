// com.qox.vpn.mac.helpertool: the root daemon that loads and removes the kill-switch rules.
#include "helper/codesign_verifier.h"
#include "helper/helper.h"
#include "helper/helper_info.h"
#include "helper/helper_log.h"
#include "helper/helper_settings.h"
#include "helper/peer_process.h"
#include "platform/xpc/unix_socket.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace xpc = qox::platform::xpc;

// systemd socket activation: exactly one listening socket at descriptor 3, meant for us.
qox::Result<xpc::UniqueFd> activationSocket() {
    const char* listenPid = std::getenv("LISTEN_PID");
    const char* listenFds = std::getenv("LISTEN_FDS");
    if (!listenPid || !listenFds || std::to_string(::getpid()) != listenPid ||
        std::string(listenFds) != "1") {
        return qox::Error{
            "Helper", 1, "no socket: start through the socket unit or give --listen PATH", {}};
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    constexpr int kFirstPassedFd = 3;
    if (!xpc::isListeningUnixStreamSocket(kFirstPassedFd)) {
        return qox::Error{"Helper", 1, "the passed descriptor is not a listening Unix socket", {}};
    }
    // Children (pfctl, grep) must not inherit it.
    ::fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
    return xpc::UniqueFd(kFirstPassedFd);
}

// Each connection holds its socket, an eventfd and a pidfd; the caps on connections keep
// them within this, far from systemd's soft limit of 1024.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to clients and tools that have gone must fail with EPIPE, not end the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    // One thread per connection, each allocating a little: one malloc arena for them all keeps
    // the resident set small (glibc would give each thread up to 8 arenas per core).
    ::mallopt(M_ARENA_MAX, 1);

    auto settings =
        qox::helper::parseHelperArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().localizedDescription.c_str());
        return 64;
    }
    const auto info = qox::helper::HelperInfo::builtIn();
    if (!info.bundleIdentifier) std::abort();  // the log needs its subsystem

    auto listener = settings.value().listenPath.empty()
                        ? activationSocket()
                        : xpc::listenUnixSocket(settings.value().listenPath, 0666);
    if (!listener) {
        std::fprintf(stderr, "%s\n", listener.error().localizedDescription.c_str());
        return 1;
    }

    // One helper and its log for the life of the process, never released: threads still
    // finishing a child process may use them while the process ends.
    auto* log = new qox::helper::HelperLog(*info.bundleIdentifier);
    // Beside the daemon's own executable, never through PATH. Without it every client is
    // refused (and says why in the log).
    auto verifier = qox::helper::verifierBeside(settings.value().selfExecutable);
    if (!verifier) log->error("No signature verifier: " + verifier.error().localizedDescription);
    // Checking a client hashes its executable once: well under a second even for a large one.
    // A verifier that takes as long as a connection may stay unchecked is stuck.
    auto* check = new qox::helper::CodesignVerifier(
        verifier ? verifier.value() : std::string(), settings.value().selfExecutable,
        settings.value().checkTimeout, [log](const std::string& line) { log->print(line); },
        settings.value().maxClientExecutableBytes);
    // Files the helper's own user owns are as trusted as root's (tests run it as one).
    const auto processCheck = [](const xpc::PeerCredentials& peer) {
        return qox::helper::checkPeerProcess(peer.pid, peer.pidfd.get(), ::geteuid());
    };
    auto* helper = new qox::helper::Helper(
        settings.value(), info, *log,
        [check, processCheck](const xpc::PeerCredentials& peer,
                              qox::helper::ExecutableId& checked) -> qox::Result<bool> {
            if (auto process = processCheck(peer); !process) return process.error();
            return check->clientCertificatesMatch(peer.pid, peer.pidfd.get(), &checked);
        },
        processCheck, std::move(listener).value());

    log->printAndInfo("@Helper run");
    helper->resume();
    helper->runUntilQuit();
    log->print("@Helper Main Running");
    std::fflush(stdout);
    ::_exit(0);
}
