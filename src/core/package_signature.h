#pragma once

#include <string>
#include <string_view>

namespace qox::core {

// Checks a downloaded package against its detached CMS signature (DER, as qox-sign writes it)
// before anything opens it. Only the authority in the deployment's file is trusted: the system's
// store and any certificate the signature carries count for nothing on their own.
class PackageSignature {
  public:
    enum class Outcome {
        valid,
        noAuthority,         // no authority file, it holds no certificate, or others may
                             // write it
        missingSignature,    // nothing to check against
        malformedSignature,  // not a detached CMS signed-data structure
        untrustedSigner,     // the signer's chain does not end at the authority, or it is no
                             // code signer
        contentMismatch,     // signed by the authority, but over other bytes
        unreadablePackage,
    };

    // Reads the package file in a stream; may run on any thread.
    static Outcome verify(const std::string& packagePath, std::string_view signature,
                          const std::string& authorityFile);
    static std::string describe(Outcome outcome);
};

}  // namespace qox::core
