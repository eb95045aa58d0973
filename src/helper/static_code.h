#pragma once

#include "platform/error.h"
#include "platform/xpc/unix_socket.h"

#include <sys/types.h>
#include <cstdint>
#include <limits>
#include <string>

namespace qox::helper {

// Error domain of the client check; the text is the message (one case, like the error it
// mirrors).
inline constexpr const char* kCodesignCheckErrorDomain = "CodesignCheckError";

// An executable on disk as a running process sees it: an open descriptor on its bytes (the
// very file the process runs, not whatever its path names now) and the path its detached
// signature sits next to ("<path>.sig", DER CMS carrying the signer's chain).
struct StaticCode {
    platform::xpc::UniqueFd executable;
    std::string path;
};

// Opens an executable through a /proc "exe" link (or a plain path) and records where its
// signature lives. Needs no crypto: the daemon opens, the verifier process checks.
qox::Result<StaticCode> openStaticCode(const std::string& exeLink);

// The executable a peer process runs. pidfd pins the process that pid names; without one the
// open cannot exclude pid reuse and fails. An executable larger than maxBytes is refused
// without a byte of it being read.
qox::Result<StaticCode> openPeerStaticCode(
    pid_t pid, int pidfd, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace qox::helper
