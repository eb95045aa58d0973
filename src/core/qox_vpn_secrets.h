#pragma once

#include "platform/deployment_config.h"
#include "platform/error.h"

#include <string>

namespace qox::core {

// The decryption keys the account API encrypts for. They belong to the deployment (they must
// equal the service's), so they come from its configuration and never from the source.
struct QoxVPNSecrets {
    std::string aesKeyHex;      // 64 hexadecimal digits: the AES-256 key
    std::string aesIvHex;       // 32 hexadecimal digits: the 16-byte GCM initialisation vector
    std::string rsaPrivateKey;  // PKCS#1 or PKCS#8 RSA private key: PEM, or bare base64 of DER

    // The three values of the configuration, checked for form: an error names the first missing
    // or malformed key (never its value).
    static Result<QoxVPNSecrets> fromConfig(const platform::DeploymentConfig& config);
};

}  // namespace qox::core
