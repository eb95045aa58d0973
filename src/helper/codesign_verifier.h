#pragma once

#include "platform/error.h"

#include "helper/peer_process.h"

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace qox::helper {

// qox-codesign-verify: the client check in a process of its own, so that the daemon never maps
// OpenSSL's CMS and X509 code (most of its resident memory once a client has been checked).
//   qox-codesign-verify SELF_PATH CLIENT_PATH
// Descriptor 3 is the helper's executable and 4 the client's, both opened by the daemon; each
// path is where that executable's "<path>.sig" sits. It prints its trace and, last, one line
// saying why, and exits with one of these statuses.
inline constexpr const char* kCodesignVerifierName = "qox-codesign-verify";
inline constexpr int kVerifierSelfFd = 3;
inline constexpr int kVerifierClientFd = 4;
inline constexpr int kVerifierMatch = 0;        // the client carries the helper's chain
inline constexpr int kVerifierMismatch = 1;     // it carries another chain (or none is read)
inline constexpr int kVerifierCheckFailed = 2;  // not signed, modified, unreadable
inline constexpr int kVerifierUsage = 64;       // wrong arguments or descriptors

// The daemon's side: opens both executables itself (the client's through /proc/PID/exe while
// the client's pidfd pins it), runs the verifier with only those two descriptors, /dev/null
// and a pipe for its output, in an empty environment, and kills it after the time-out. Every
// outcome but the two statuses above that decide is an error: the caller refuses the client.
class CodesignVerifier {
  public:
    using Trace = std::function<void(const std::string&)>;

    // verifierPath: absolute, from verifierBeside(); never looked up through PATH.
    // selfExecutable: the helper's own executable ("/proc/self/exe" in the daemon).
    // maxClientBytes: a larger client executable is refused without being read.
    CodesignVerifier(std::string verifierPath, std::string selfExecutable,
                     std::chrono::milliseconds timeout, Trace trace,
                     std::uint64_t maxClientBytes = std::numeric_limits<std::uint64_t>::max());

    // Same contract as CodesignCheck::clientCertificatesMatch; when given, checked is set to
    // the executable file that was verified.
    qox::Result<bool> clientCertificatesMatch(pid_t pid, int pidfd,
                                              ExecutableId* checked = nullptr);

  private:
    std::string verifierPath_;
    std::string selfExecutable_;
    std::chrono::milliseconds timeout_;
    Trace trace_;
    std::uint64_t maxClientBytes_;
};

// The verifier installed beside the executable that selfExecutable names (a /proc "exe" link is
// followed to the file it names).
qox::Result<std::string> verifierBeside(const std::string& selfExecutable);

}  // namespace qox::helper
