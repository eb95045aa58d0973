#pragma once

#include <string>
#include <string_view>

namespace qox::core {

// MD5 (RFC 1321) of the text's bytes as 32 lower-case hexadecimal digits. MD5 stays because the
// account API and the web links check tokens made this way; nothing here relies on it for
// secrecy. Empty only when the crypto library refuses MD5 (a FIPS-only build).
std::string md5Hex(std::string_view text);

}  // namespace qox::core
