#pragma once

#include "helper/static_code.h"
#include "platform/error.h"

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

namespace qox::helper {

// A certificate chain, leaf first, each certificate as DER bytes.
using CertificateChain = std::vector<std::string>;

// Decides whether a peer process is signed with exactly the helper's certificate chain. Runs
// OpenSSL's CMS and X509 code: the daemon does not link it but runs qox-codesign-verify
// (CodesignVerifier), which uses this class; tests use it in-process.
class CodesignCheck {
  public:
    using Trace = std::function<void(const std::string&)>;

    // selfExecutable: the helper's own executable ("/proc/self/exe" in the daemon).
    CodesignCheck(std::string selfExecutable, Trace trace);

    qox::Result<StaticCode> secStaticCodeSelf();
    // pidfd pins the process that pid names; without one the check cannot exclude pid reuse
    // and fails.
    qox::Result<StaticCode> secStaticCode(pid_t pid, int pidfd);
    // Verifies the detached signature over every byte of the executable.
    qox::Status isValid(const StaticCode& code);
    // Validates, then reads the signer's chain from the signature.
    qox::Result<CertificateChain> secCodeInfo(const StaticCode& code);
    // The chain; empty when the signing information holds none.
    qox::Result<CertificateChain> codeSigningCertificates(const StaticCode& code);

    // True when both chains are equal certificate by certificate. An empty chain matches
    // nothing, not even another empty chain: a helper that cannot read its own chain refuses
    // every client.
    qox::Result<bool> certificatesMatch(const StaticCode& self, const StaticCode& client);
    // The same for the helper's own executable and the process that pid and pidfd name.
    qox::Result<bool> clientCertificatesMatch(pid_t pid, int pidfd);

  private:
    std::string selfExecutable_;
    Trace trace_;
};

}  // namespace qox::helper
