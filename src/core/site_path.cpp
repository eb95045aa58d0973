#include "core/site_path.h"

#include <algorithm>

namespace qox::core {

bool isSitePath(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    if (text.size() > 1 && text[1] == '/') return false;
    const bool unsafe = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '\\';
    });
    if (unsafe) return false;
    const auto firstSegmentEnd = text.find_first_of("/?#", 1);
    return text.substr(0, firstSegmentEnd).find(':') == std::string_view::npos;
}

}  // namespace qox::core
