#pragma once

#include <string_view>

namespace qox::platform {

// True when a host ("name", "name:port", "[v6]" or "[v6]:port") is this machine: "localhost",
// an IPv4 address in 127.0.0.0/8 or ::1. Parsed as an address, so a name that merely starts
// like one ("127.evil.example") is not loopback.
bool isLoopbackHost(std::string_view hostAndPort);

}  // namespace qox::platform
