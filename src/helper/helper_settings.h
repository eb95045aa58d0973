#pragma once

#include "platform/error.h"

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
};

// Options: --listen PATH, --config FILE (a JSON object with the keys "listen", "pfctl",
// "grep", "launchctl", "anchorDirectory"), --pfctl PATH, --grep PATH, --launchctl PATH,
// --anchor-dir PATH. Later options override earlier ones and the file. Every path must be
// absolute; unknown options or keys are errors.
qox::Result<HelperSettings> parseHelperArguments(const std::vector<std::string>& arguments);

}  // namespace qox::helper
