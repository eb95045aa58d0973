#pragma once

#include "provider/account_state.h"

#include <string>

namespace qox::provider {

class ProviderServer;

// The stand-in account API: every endpoint the client requests, on the server's one host and
// port (all host roles point there). Both objects must outlive the server's serving.
void registerAccountApi(ProviderServer& server, AccountState& state);

// The groups registerAccountApi() adds, one file each.
void registerAuthRoutes(ProviderServer& server, AccountState& state);      // sign-in, tokens
void registerAccountRoutes(ProviderServer& server, AccountState& state);   // profile, VPN login
void registerAddonRoutes(ProviderServer& server, AccountState& state);     // dedicated IP, ports
void registerSupportRoutes(ProviderServer& server, AccountState& state);   // tickets
void registerUpdateRoutes(ProviderServer& server, AccountState& state);    // version, package
void registerIdentityRoutes(ProviderServer& server, AccountState& state);  // custom tokens
void registerWebPageRoutes(ProviderServer& server, AccountState& state);   // renewal, member area
// The app's address that the sign-in-complete page (the answer to a good login on the sign-in
// form) goes on to; "" for any other page. What a browser follows, for tests and benchmarks.
std::string signInCompleteAddress(const std::string& page);
// Loopback-only POST /__control/accounts: adds or replaces a login, for the real executables.
void registerAccountControlRoutes(ProviderServer& server, AccountState& state);

}  // namespace qox::provider
