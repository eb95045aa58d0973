#pragma once

#include <string>
#include <string_view>

namespace qox::platform {

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// Decodes %XX sequences; a "%" not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace qox::platform
