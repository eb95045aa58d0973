/*
 * Builds two signing identities that carry the same common name but chain to different
 * authorities, and writes only the first authority's certificate to disk, so a verifier reading
 * that file must tell them apart by chain, not by name.
 */
#include "provider/update_signing.h"

#include "provider/private_file.h"

namespace qox::provider {

Result<UpdateSigning> UpdateSigning::create(const std::string& authorityFile) {
    const auto authority = signing::makeCertificateAuthority("QoxVPN Update Authority (stand-in)");
    const auto stranger = signing::makeCertificateAuthority("Someone Else's Authority");
    // A failed write returns here, before either identity is issued.
    if (auto written = writePrivateFile(authorityFile, authority.certificatePem); !written) {
        return written.error();
    }
    UpdateSigning material;
    material.authorityFile = authorityFile;
    material.trusted = signing::issueSigningIdentity(authority, "QoxVPN Updates (stand-in)");
    material.foreign = signing::issueSigningIdentity(stranger, "QoxVPN Updates (stand-in)");
    return material;
}

}  // namespace qox::provider
