#pragma once

#include "platform/error.h"

#include <string>

namespace qox::provider {

// A private certificate authority and a server certificate for 127.0.0.1 and localhost that
// it signed, kept as PEM files in the provider's state folder. Reused while they load, match
// and are not about to expire, so a client that trusts the CA once keeps trusting it.
struct TlsMaterial {
    std::string caCertFile;      // ca.pem: what clients trust
    std::string serverCertFile;  // server.pem: server certificate followed by the CA's
    std::string serverKeyFile;   // server-key.pem
    bool created = false;        // false when reused from the folder

    static Result<TlsMaterial> loadOrCreate(const std::string& stateDir);
};

}  // namespace qox::provider
