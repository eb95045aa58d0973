/*
 * Works out a three-part system version from text files and the kernel's release string.
 * systemOsVersion() gathers the raw texts and osVersion() chooses between them, so the choice can
 * be run on plain strings. Each source passes through leadingNumbers(), whose count of parts found
 * decides which one is used.
 */
#include "ui/support/os_version.h"

#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

namespace qox::support {

namespace {

// Trailing white space goes first, since a '\r' after the closing quote would hide the pair. A
// lone quote is kept.
std::string_view trimQuotes(std::string_view value) {
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\n'))
        value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// Only a line that starts with the key matches, and the first one wins. The result points into
// `text`, which must outlive it.
std::string_view versionId(std::string_view text) {
    constexpr std::string_view kKey = "VERSION_ID=";
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (line.substr(0, kKey.size()) == kKey) return trimQuotes(line.substr(kKey.size()));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

struct Version {
    std::array<std::string, 3> parts = {"0", "0", "0"};
    std::size_t found = 0;  // leading numeric parts read

    std::string text() const { return parts[0] + "." + parts[1] + "." + parts[2]; }
};

// The leading dotted numbers of `id` ("22.04", "1.2.3.4", "39beta", "6.1.0-13-amd64").
Version leadingNumbers(std::string_view id) {
    Version version;
    std::string digits;
    // The index runs one past the end so that the last number is stored too. "22.04" gives 22.04.0
    // with two found; "39beta" stops at 'b' and gives 39.0.0 with one found.
    for (std::size_t i = 0; i <= id.size() && version.found < version.parts.size(); ++i) {
        const bool digit = i < id.size() && std::isdigit(static_cast<unsigned char>(id[i]));
        if (digit) {
            digits += id[i];
            continue;
        }
        if (digits.empty()) break;
        version.parts[version.found++] = digits;
        digits.clear();
        if (i < id.size() && id[i] != '.') break;
    }
    return version;
}

std::string fileText(const char* path) {
    std::ifstream file(path);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string osVersionFromOsRelease(std::string_view osRelease) {
    return leadingNumbers(versionId(osRelease)).text();
}

std::string osVersion(std::string_view osRelease, std::string_view pointRelease,
                      std::string_view kernelRelease) {
    const Version release = leadingNumbers(versionId(osRelease));
    if (release.found == 0) {
        const Version kernel = leadingNumbers(trimQuotes(kernelRelease));
        return kernel.found == 0 ? release.text() : kernel.text();
    }
    const Version point = leadingNumbers(trimQuotes(pointRelease));
    // "12.11" beside "12" has two parts against one and the same major, so 12.11.0 wins. A text
    // such as "trixie/sid" has no leading number and is passed over.
    if (point.found > release.found && point.parts[0] == release.parts[0]) return point.text();
    return release.text();
}

std::string systemOsVersion() {
    std::string osRelease = fileText("/etc/os-release");
    if (osRelease.empty()) osRelease = fileText("/usr/lib/os-release");
    utsname system{};
    // If uname fails, the empty string yields no numbers and osVersion() falls back to "0.0.0".
    const std::string kernel = uname(&system) == 0 ? system.release : "";
    return osVersion(osRelease, fileText("/etc/debian_version"), kernel);
}

}  // namespace qox::support
