#include "ui/support/os_version.h"

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

namespace qox::support {

namespace {

std::string_view trimQuotes(std::string_view value) {
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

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

}  // namespace

std::string osVersionFromOsRelease(std::string_view osRelease) {
    const auto id = versionId(osRelease);
    std::array<std::string, 3> parts = {"0", "0", "0"};
    std::size_t part = 0;
    std::string digits;
    for (std::size_t i = 0; i <= id.size() && part < parts.size(); ++i) {
        const bool digit = i < id.size() && std::isdigit(static_cast<unsigned char>(id[i]));
        if (digit) {
            digits += id[i];
            continue;
        }
        if (digits.empty()) break;
        parts[part++] = digits;
        digits.clear();
        if (i < id.size() && id[i] != '.') break;
    }
    return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string systemOsVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        return osVersionFromOsRelease(text.str());
    }
    return osVersionFromOsRelease({});
}

}  // namespace qox::support
