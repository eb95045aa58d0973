#pragma once

#include "platform/error.h"
#include "provider/provider_secrets.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qox::provider {

// Builds the deployment configuration that points the client at this provider: every host
// role is "<host>:<port>", and the keys are the provider's own.
struct DeploymentConfigWriter {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string scheme = "https";     // "http" only for loopback test runs
    std::string caCertFile;           // empty over plain HTTP
    std::string updateSigningCaFile;  // the authority update packages are signed under

    nlohmann::json build(const ProviderSecrets& secrets) const;
    // Written with mode 0600: the file holds private keys.
    Status write(const std::string& path, const ProviderSecrets& secrets) const;
};

}  // namespace qox::provider
