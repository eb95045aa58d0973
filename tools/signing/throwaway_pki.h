#pragma once

#include <string>

namespace qox::signing {

// Throwaway signing identities for tests and benchmarks (never for shipping: release keys
// come from the command line of the signing tool).
struct CertificateAuthority {
    std::string keyPem;
    std::string certificatePem;
};

struct SigningIdentity {
    std::string keyPem;
    std::string chainPem;  // leaf first, then the authority
};

CertificateAuthority makeCertificateAuthority(const std::string& commonName);
SigningIdentity issueSigningIdentity(const CertificateAuthority& authority,
                                     const std::string& commonName);

}  // namespace qox::signing
