/*
 * Decides from the text alone, with no decoding or lookup, whether a redirect target stays on the
 * site.
 */
#include "core/site_path.h"

#include <algorithm>

namespace qox::core {

bool isSitePath(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    if (text.size() > 1 && text[1] == '/') return false;
    const bool unsafe = std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and count as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f || c == '\\';
    });
    if (unsafe) return false;
    // An encoded slash or backslash turns into "//" or "\\" once the site decodes it again.
    for (auto at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 2 >= text.size()) break;
        const char high = text[at + 1];
        // Setting bit 0x20 turns 'F' into 'f', so "%2F" and "%2f" are both caught.
        const char low = static_cast<char>(text[at + 2] | 0x20);  // lower case
        if ((high == '2' && low == 'f') || (high == '5' && low == 'c')) return false;
    }
    // "/a:b" is refused, "/a/b:c" passes.
    const auto firstSegmentEnd = text.find_first_of("/?#", 1);
    return text.substr(0, firstSegmentEnd).find(':') == std::string_view::npos;
}

}  // namespace qox::core
