#pragma once

#include <string>
#include <string_view>

namespace qox::support {

// The system version a ticket carries, as "major.minor.patch" from an os-release file's
// VERSION_ID; missing parts are 0, and a missing or non-numeric id gives "0.0.0".
std::string osVersionFromOsRelease(std::string_view osRelease);

// The same, made exact by what the running system adds: a point release kept beside os-release
// (Debian's /etc/debian_version "12.11" under VERSION_ID "12") when it names the same major
// version, and for a system without a numeric VERSION_ID (a rolling release) the kernel's.
std::string osVersion(std::string_view osRelease, std::string_view pointRelease,
                      std::string_view kernelRelease);

// The same, read from the running system (/etc/os-release or /usr/lib/os-release,
// /etc/debian_version, uname).
std::string systemOsVersion();

}  // namespace qox::support
