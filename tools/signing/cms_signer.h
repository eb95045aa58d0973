#pragma once

#include "platform/error.h"

#include <string>

namespace qox::signing {

// Writes "<executable>.sig" (or signaturePath): a DER CMS detached signature over the
// executable's bytes, carrying the signer's chain. keyPem is the signer's private key;
// chainPem holds the signer's certificate first, then its issuers up to the root.
qox::Status signExecutable(const std::string& executable, const std::string& keyPem,
                           const std::string& chainPem, const std::string& signaturePath);

// The same signature over bytes in memory, returned as DER.
qox::Result<std::string> signBytes(const std::string& content, const std::string& keyPem,
                                   const std::string& chainPem);

}  // namespace qox::signing
