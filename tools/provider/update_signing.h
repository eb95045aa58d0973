#pragma once

#include "platform/error.h"
#include "signing/throwaway_pki.h"

#include <string>

namespace qox::provider {

// The update package's signers: a throwaway authority the deployment trusts (its certificate is
// written for the client) and a stranger's, made fresh at each start.
struct UpdateSigning {
    std::string authorityFile;
    signing::SigningIdentity trusted;
    signing::SigningIdentity foreign;

    // Writes the trusted authority's certificate to `authorityFile`.
    static Result<UpdateSigning> create(const std::string& authorityFile);
};

}  // namespace qox::provider
