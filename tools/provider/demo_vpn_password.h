#pragma once

#include "platform/error.h"

#include <string>

namespace qox::provider {

// The demo account's VPN password, kept in the state folder (owner-only) so that an app that
// signed in on an earlier run still dials after the provider restarts. A missing or damaged
// file gets a new random password.
Result<std::string> loadOrCreateDemoVpnPassword(const std::string& stateDir);

}  // namespace qox::provider
