#pragma once

#include <string>
#include <string_view>

namespace qox::catalogue {

// Location names arrive composed ("é") from one source and decomposed ("e" + U+0301) from
// another; orders that compare names compare their canonical composition (NFC), so the two
// spellings are one name. Invalid UTF-8 becomes U+FFFD.
class CanonicalText {
  public:
    static std::string composed(std::string_view utf8);
    // Negative, zero or positive as a comes before, equals or follows b in the code-point order
    // of their compositions (UTF-8 byte order is code-point order).
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

}  // namespace qox::catalogue
