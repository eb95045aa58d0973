/*
 * Converts between bytes and their text forms: digit pairs are decoded straight to bytes, while
 * formatting first parses a printf-style pattern into a Conversion and then applies that one
 * Conversion to each byte. Parsing does the checking, so a bad pattern is reported before any byte
 * is formatted. Nothing is kept between calls.
 */
#include "core/hex_encoding.h"

#include "platform/percent_encoding.h"

#include <nlohmann/json.hpp>

namespace qox::core {
namespace {

struct Conversion {
    std::string prefix;
    std::string suffix;
    // Wins over zeroPad when both are set, as in printf.
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    // A minimum only: longer text is not cut.
    std::size_t width = 0;
    bool signedChar = false;  // "hh" with d/i reads the byte as a signed char
    char type = 'x';
};

Error patternError(std::string_view format) {
    return Error{"HexEncoding", 1, "Not a one-byte format: " + std::string(format),
                 nlohmann::json::object()};
}

std::optional<Conversion> parse(std::string_view format) {
    Conversion conversion;
    bool found = false;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        // Literal text belongs to the prefix until the conversion has been read and to the suffix
        // afterwards: "a%xb" gives prefix "a" and suffix "b".
        std::string& literal = found ? conversion.suffix : conversion.prefix;
        if (c != '%') {
            literal.push_back(c);
            ++i;
            continue;
        }
        // Tested before the second-conversion check, so a doubled percent sign is accepted on
        // either side of the conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            literal.push_back('%');
            i += 2;
            continue;
        }
        if (found) {
            return std::nullopt;  // a second conversion would have no argument
        }
        found = true;
        ++i;
        // A leading zero is taken as a flag, so the width starts at the first other digit: "%02x"
        // gives zeroPad and width 2.
        for (; i < format.size(); ++i) {
            char flag = format[i];
            if (flag == '-') {
                conversion.leftAlign = true;
            } else if (flag == '0') {
                conversion.zeroPad = true;
            } else if (flag == '+') {
                conversion.plus = true;
            } else if (flag == ' ') {
                conversion.space = true;
            } else if (flag == '#') {
                conversion.alternate = true;
            } else {
                break;
            }
        }
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            conversion.width = conversion.width * 10 + static_cast<std::size_t>(format[i] - '0');
            // Checked after each digit, which caps the padding and keeps the multiplication from
            // overflowing on a long run of digits.
            if (conversion.width > 64) {
                return std::nullopt;
            }
            ++i;
        }
        bool hh = false;
        // "hh" is tested before "h", since the shorter test would match it too. With `i` at the
        // end of the pattern, substr gives an empty view and the check below refuses the pattern.
        if (format.substr(i, 2) == "hh") {
            hh = true;
            i += 2;
        } else if (format.substr(i, 1) == "h") {
            ++i;
        }
        if (i >= format.size()) {
            return std::nullopt;
        }
        conversion.type = format[i++];
        if (std::string_view("diuoxX").find(conversion.type) == std::string_view::npos) {
            return std::nullopt;
        }
        conversion.signedChar = hh && (conversion.type == 'd' || conversion.type == 'i');
    }
    if (!found) {
        return std::nullopt;
    }
    return conversion;
}

std::string apply(const Conversion& conversion, std::uint8_t byte) {
    const bool isSigned = conversion.type == 'd' || conversion.type == 'i';
    // With signedChar, byte 255 becomes -1 and is printed as "-" and "1"; otherwise it stays 255.
    int value = conversion.signedChar ? static_cast<signed char>(byte) : byte;
    std::string sign;
    if (value < 0) {
        sign = "-";
        value = -value;
    } else if (isSigned && conversion.plus) {
        sign = "+";
    } else if (isSigned && conversion.space) {
        sign = " ";
    }
    const unsigned base = conversion.type == 'o'                 ? 8
                          : (isSigned || conversion.type == 'u') ? 10
                                                                 : 16;
    const char* digits = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string number;
    auto remaining = static_cast<unsigned>(value);
    // Runs at least once so that zero yields "0".
    do {
        number.insert(number.begin(), digits[remaining % base]);
        remaining /= base;
    } while (remaining != 0);
    if (conversion.alternate && value != 0) {
        if (conversion.type == 'x') {
            sign += "0x";
        } else if (conversion.type == 'X') {
            sign += "0X";
        } else if (conversion.type == 'o') {
            number.insert(number.begin(), '0');
        }
    }
    std::string text = sign + number;
    if (text.size() < conversion.width) {
        const std::size_t padding = conversion.width - text.size();
        if (conversion.leftAlign) {
            text.append(padding, ' ');
        } else if (conversion.zeroPad) {
            // Zeros go between the sign or 0x mark and the digits: "%#06x" on 10 starts as "0xa",
            // pads by 3 and gives "0x000a".
            text = sign + std::string(padding, '0') + number;
        } else {
            text.insert(0, padding, ' ');
        }
    }
    return conversion.prefix + text + conversion.suffix;
}

}  // namespace

std::optional<Bytes> hexadecimalBytes(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::hexDigitValue(text[i]);
        const int low = platform::hexDigitValue(text[i + 1]);
        // A negative value marks a character that is no hexadecimal digit; one bad pair discards
        // the bytes already decoded.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

Result<std::vector<std::string>> hexDigitStrings(const Bytes& bytes, std::string_view format) {
    // Parsed even when there are no bytes, so a bad pattern is an error for empty input too.
    auto conversion = parse(format);
    if (!conversion) {
        return patternError(format);
    }
    std::vector<std::string> pieces;
    pieces.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        pieces.push_back(apply(*conversion, byte));
    }
    return pieces;
}

}  // namespace qox::core
