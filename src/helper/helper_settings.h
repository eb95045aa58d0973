#pragma once

#include "platform/error.h"
#include "platform/xpc/xpc_protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qox::helper {

// Where the helper listens and which tools it runs. The tool paths default to those the client
// contract names; on Linux the unit's config file points them at the nftables-backed stand-ins.
struct HelperSettings {
    std::string listenPath;  // empty: take the socket systemd passes (socket activation)
    std::string pfctlPath = "/sbin/pfctl";
    std::string grepPath = "/usr/bin/grep";
    std::string launchctlPath = "/bin/launchctl";
    std::string anchorDirectory = "/etc/pf.anchors";
    // The helper's own executable, whose signature chain clients must share; qox-codesign-verify
    // is looked for beside it. Not a command-line option: only tests that run the library
    // in-process change it.
    std::string selfExecutable = "/proc/self/exe";

    // Bounds that keep one local user from stalling the helper or locking others out.
    // Every tool run (pfctl, grep, launchctl) is killed after this and answers -1.
    std::chrono::milliseconds toolTimeout{platform::xpc::kHelperToolTimeout};
    // An enable whose turn at the rules has not come this long after its read answers -1.
    std::chrono::milliseconds turnTimeout{platform::xpc::kHelperTurnTimeout};
    // A connection still waiting for its check after this is closed; a check that runs longer
    // (the verifier) is killed after as long again.
    std::chrono::milliseconds checkTimeout{10'000};
    // A client that sends no request for this long is disconnected (it reconnects when needed).
    std::chrono::milliseconds idleTimeout{120'000};
    // A client whose pending replies cannot be written within this is disconnected.
    std::chrono::milliseconds writeTimeout{2'000};
    // A client executable larger than this is refused without being read.
    std::uint64_t maxClientExecutableBytes = 64ULL * 1024 * 1024;
    std::size_t maxConnections = 256;
    std::size_t maxConnectionsPerUid = 64;
    std::size_t maxChecksPerUid = 2;
    // Pins clients by pid and the socket they hold even where the kernel offers SO_PEERPIDFD.
    bool forcePidfdFallback = false;

    // Every command but a disable is answered within this of being read: its turn at the rules
    // and one tool time-out.
    std::chrono::milliseconds commandTimeout() const { return turnTimeout + toolTimeout; }
};

// Options: --listen PATH, --config FILE (a JSON object with the keys "listen", "pfctl",
// "grep", "launchctl", "anchorDirectory", and the bounds "toolTimeoutMs", "turnTimeoutMs",
// "checkTimeoutMs", "idleTimeoutMs", "writeTimeoutMs", "maxClientExecutableBytes",
// "maxConnections", "maxConnectionsPerUid", "maxChecksPerUid" as positive integers and
// "forcePidfdFallback" as a boolean), --pfctl PATH, --grep PATH, --launchctl PATH,
// --anchor-dir PATH. Later options override earlier ones and the file. Every path must be
// absolute; unknown options or keys are errors.
qox::Result<HelperSettings> parseHelperArguments(const std::vector<std::string>& arguments);

}  // namespace qox::helper
