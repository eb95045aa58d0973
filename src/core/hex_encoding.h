#pragma once

#include "platform/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox::core {

using Bytes = std::vector<std::uint8_t>;

// Pairs of hexadecimal digits (either case) to bytes, in text order. Nothing for an odd length
// or any pair that is not two hexadecimal digits; an empty text gives no bytes.
std::optional<Bytes> hexadecimalBytes(std::string_view text);

// One text per byte, each the byte formatted with a printf-style pattern for one unsigned 8-bit
// value ("%02hhx"). The pattern is parsed here rather than handed to printf, so a caller's
// pattern can never read arguments that are not there: it must hold exactly one conversion
// %[flags][width][hh|h](d|i|u|o|x|X), and may hold "%%" and literal text around it.
Result<std::vector<std::string>> hexDigitStrings(const Bytes& bytes, std::string_view format);

}  // namespace qox::core
