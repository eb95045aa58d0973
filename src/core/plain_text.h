#pragma once

#include <string>
#include <string_view>

namespace qox::core {

// True when UTF-8 `text` holds nothing but Unicode white space and line breaks (an ideographic
// space, a no-break space and U+2028 included), format characters (Cf: zero-width space, word
// joiner, BOM, U+180E, bidi controls), control characters and invalid bytes, or nothing at all.
bool isBlankText(std::string_view text);

// `text` without NUL and the other control characters (Unicode's Cc), tab, line feed and
// carriage return aside, and without the bidirectional overrides and isolates (U+202A-U+202E,
// U+2066-U+2069). Bytes that are not UTF-8 are dropped too.
std::string withoutControlCharacters(std::string_view text);

}  // namespace qox::core
