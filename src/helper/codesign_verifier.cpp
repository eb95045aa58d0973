/*
 * Runs the client's signature check in a separate process and turns its exit status into a result.
 * clientCertificatesMatch opens both executables first, records which client file it holds, and
 * then passes those same descriptors to the verifier, so the file recorded and the file checked
 * are one. verifierBeside supplies the path of the program to run, taken from the helper's own
 * location.
 */
#include "helper/codesign_verifier.h"

#include "helper/child_process.h"
#include "helper/static_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace qox::helper {

using platform::xpc::UniqueFd;

namespace {

// The verifier prints a short trace and a reason; anything longer is not worth logging.
constexpr std::size_t kMaxVerifierOutput = 4096;

qox::Error verifierError(std::string message) {
    return qox::Error{kCodesignCheckErrorDomain, 0, std::move(message), {}};
}

}  // namespace

CodesignVerifier::CodesignVerifier(std::string verifierPath, std::string selfExecutable,
                                   std::chrono::milliseconds timeout, Trace trace,
                                   std::uint64_t maxClientBytes)
    : verifierPath_(std::move(verifierPath)),
      selfExecutable_(std::move(selfExecutable)),
      timeout_(timeout),
      trace_(std::move(trace)),
      maxClientBytes_(maxClientBytes) {}

qox::Result<bool> CodesignVerifier::clientCertificatesMatch(pid_t pid, int pidfd,
                                                            ExecutableId* checked) {
    // These four trace lines are the ones CodesignCheck writes when it opens the files itself. The
    // verifier starts at certificatesMatch and does not print them, so the log reads the same
    // either way.
    trace_("@CODESIGN secStaticCodeSelf");
    trace_("@CODESIGN executeSecFunction");
    auto self = openStaticCode(selfExecutable_);
    if (!self) return self.error();
    trace_("@CODESIGN secStaticCode forPID");
    trace_("@CODESIGN executeSecFunction");
    auto client = openPeerStaticCode(pid, pidfd, maxClientBytes_);
    if (!client) return client.error();
    // Filled in before the verdict is known, so it is set on a mismatch or a failed check too; it
    // means something only together with a true result.
    if (checked) {
        struct stat info {};
        if (::fstat(client.value().executable.get(), &info) != 0) {
            return verifierError(std::string("cannot stat the client: ") + std::strerror(errno));
        }
        *checked = ExecutableId{info.st_dev, info.st_ino};
    }
    if (verifierPath_.empty() || verifierPath_.front() != '/') {
        return verifierError("no signature verifier");
    }

    UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devNull.valid()) {
        return verifierError(std::string("cannot open /dev/null: ") + std::strerror(errno));
    }
    SpawnOptions options;
    options.stdinFd = devNull.get();
    // The order matters: the first becomes descriptor 3 and the second 4, matching the two paths
    // in the arguments. Swapped, each signature would be checked against the other executable.
    options.passedFds =
        std::vector<int>{self.value().executable.get(), client.value().executable.get()};
    // Keeps variables of the daemon, such as LD_PRELOAD or OPENSSL_CONF, from steering the
    // verifier.
    options.environment = std::vector<std::string>{};
    auto run = runCaptured(verifierPath_, {self.value().path, client.value().path}, options,
                           timeout_, kMaxVerifierOutput);
    if (!run) {
        return verifierError("the signature verifier did not run: " +
                             run.error().localizedDescription);
    }

    std::istringstream lines(run.value().output);
    std::string reason;
    // Every line goes to the trace, and the last one stays as the reason, since the verifier
    // prints its verdict last.
    for (std::string line; std::getline(lines, line);) {
        trace_(line);
        reason = line;
    }
    // Only 0 and 1 give an answer. A usage failure, 64, lands in the default branch and becomes an
    // error, not a mismatch.
    switch (run.value().status) {
        case kVerifierMatch:
            return true;
        case kVerifierMismatch:
            return false;
        case kVerifierCheckFailed:
            return verifierError(reason.empty() ? "the signature check failed" : reason);
        default:
            return verifierError("the signature verifier ended with status " +
                                 std::to_string(run.value().status));
    }
}

qox::Result<std::string> verifierBeside(const std::string& selfExecutable) {
    auto self = openStaticCode(selfExecutable);
    if (!self) return self.error();
    const std::string& path = self.value().path;
    const auto slash = path.find_last_of('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos) {
        return verifierError("the helper's own path is not absolute: " + path);
    }
    // Keeps the slash: for /usr/libexec/helper it is at index 12, so the first 13 characters,
    // /usr/libexec/, are joined to the verifier's name.
    return path.substr(0, slash + 1) + kCodesignVerifierName;
}

}  // namespace qox::helper
