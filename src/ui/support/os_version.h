#pragma once

#include <string>
#include <string_view>

namespace qox::support {

// The system version a ticket carries, as "major.minor.patch" from an os-release file's
// VERSION_ID; missing parts are 0, and a missing or non-numeric id gives "0.0.0".
std::string osVersionFromOsRelease(std::string_view osRelease);

// The same, read from /etc/os-release (or /usr/lib/os-release when that is absent).
std::string systemOsVersion();

}  // namespace qox::support
