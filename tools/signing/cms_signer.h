#pragma once

#include "platform/error.h"

#include <string>

namespace qox::signing {

// Writes "<executable>.sig" (or signaturePath): a DER CMS detached signature over the
// executable's bytes, carrying the signer's chain. keyPem is the signer's private key;
// chainPem holds the signer's certificate first, then its issuers up to the root.
qox::Status signExecutable(const std::string& executable, const std::string& keyPem,
                           const std::string& chainPem, const std::string& signaturePath);

}  // namespace qox::signing
