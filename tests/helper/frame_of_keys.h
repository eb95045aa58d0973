// A frame body packed with short keys, the largest a peer may send: what the duplicate-key check
// meets at its worst.
#pragma once

#include <string>

namespace qox::testing {

// An object of `count` distinct three-letter keys (32,767 fill a frame to just under the cap);
// with `repeatFirst`, the last key is the first one again.
inline std::string objectOfKeys(int count, bool repeatFirst) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string body = "{";
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::size_t>(repeatFirst && i == count - 1 ? 0 : i);
        body += i == 0 ? "\"" : ",\"";
        body += {letters[n / (62 * 62)], letters[n / 62 % 62], letters[n % 62]};
        body += "\":0";
    }
    return body + "}";
}

}  // namespace qox::testing
