#pragma once

#include "provider/account_api.h"
#include "provider/account_state.h"
#include "provider/provider_server.h"
#include "provider_key.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qox::app::testing {

// The stand-in provider with the demo account and its account API, its state kept in
// `stateDir`; the caller adds what else it serves and starts it.
inline void makeDemoAccountProvider(const std::filesystem::path& stateDir,
                                    const std::string& password,
                                    std::unique_ptr<provider::ProviderServer>& server,
                                    std::unique_ptr<provider::AccountState>& state) {
    provider::ProviderOptions options;
    options.stateDir = stateDir.string();
    options.rsaKeyFile = qox::testing::sharedProviderKeyFile();
    server = std::make_unique<provider::ProviderServer>(options);
    state = std::make_unique<provider::AccountState>(
        [provider = server.get()] { return provider->tokens().now(); });
    state->seedDemo(password);
    provider::registerAccountApi(*server, *state);
}

}  // namespace qox::app::testing
