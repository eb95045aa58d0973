#pragma once

#include "provider/provider_server.h"

#include <httplib.h>

#include <memory>

namespace qox::provider::testing {

// An HTTPS client for the server that trusts only the server's own CA.
inline std::unique_ptr<httplib::SSLClient> verifiedClient(const ProviderServer& server) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    client->set_ca_cert_path(server.tls().caCertFile.c_str());
    client->enable_server_certificate_verification(true);
    return client;
}

}  // namespace qox::provider::testing
