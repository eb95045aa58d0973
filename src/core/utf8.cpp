/*
 * Validates UTF-8 one sequence at a time and counts code points one byte at a time. The count does
 * no checking of its own, so it is meaningful only for text the validation accepts.
 */
#include "core/utf8.h"

namespace qox::core {

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // Bounds of the second byte only; later bytes take 80 to BF. E0 80 80 fails because 80 is
        // below A0.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;  // overlong
            } else if (lead == 0xED) {
                high = 0x9F;  // surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;  // overlong
            } else if (lead == 0xF4) {
                high = 0x8F;  // above U+10FFFF
            }
        } else {
            // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF cannot start
            // a sequence.
            return false;
        }
        // Keeps the reads below inside the text when a sequence is cut off at its end.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::size_t utf8CodePointCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Skips bytes of the form 10xxxxxx, so E2 82 AC counts once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace qox::core
