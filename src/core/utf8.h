#pragma once

#include <cstddef>
#include <string_view>

namespace qox::core {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Code points in valid UTF-8 text (each lead byte counts once).
std::size_t utf8CodePointCount(std::string_view text);

}  // namespace qox::core
