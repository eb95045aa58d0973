#pragma once

#include "provider/provider_request.h"

#include <string>

namespace qox::provider {

class ProviderServer;

// Whether `address` is a loopback peer (IPv4, IPv6, or IPv4 mapped into IPv6).
bool isLoopbackPeer(const std::string& address);

// Wraps a handler so that it answers loopback peers only (403 otherwise).
ProviderHandler loopbackOnly(ProviderHandler handler);

// Paths under this prefix steer the provider in tests; they are never logged or faulted.
inline constexpr const char* kControlPrefix = "/__control/";

// Fault injection, the request log and the analytics read-back under /__control/. They answer
// loopback peers only.
void registerControlRoutes(ProviderServer& server);

}  // namespace qox::provider
