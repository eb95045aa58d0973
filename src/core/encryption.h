#pragma once

#include "core/hex_encoding.h"

#include <optional>
#include <string_view>

namespace qox::core {

// A key and IV pair whose lengths were checked: a key of 16 or 32 characters (AES-128/256) and
// an IV of 16, kept as their UTF-8 bytes.
struct Encryption {
    Bytes key;
    Bytes iv;

    // Nothing, and one debug line saying which part was wrong, when a length does not fit.
    static std::optional<Encryption> init(std::string_view key, std::string_view iv);
};

}  // namespace qox::core
