/*
 * Turns XML property lists into JSON values with a recursive-descent parser that makes one forward
 * pass over the text. The reading methods share a cursor, pos_, and move it past what they
 * recognise; containers read their children through element(), which calls back into dict() and
 * array(). Leaf values are first read as text with entities resolved, then converted by type. A
 * violation throws ParseFailure, which unwinds the whole recursion, so no partial value gets out,
 * and parse() turns it into an Error. load() reads a file, hands its content to parse() and adds
 * the path to the message of a failure.
 */
#include "platform/property_list.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace qox::platform {
namespace {

using nlohmann::json;

// Thrown by fail() and caught in parse(). It does not derive from std::exception, so parse() needs
// a separate handler for it.
struct ParseFailure {
    std::string message;
};

// A deliberately small, strict XML reader: enough for property lists (elements without
// attributes we care about, character data, the five entities and character references,
// comments, the XML declaration and a DOCTYPE). Namespaces, CDATA and processing
// instructions inside the document are rejected.
class Parser {
  public:
    // Keeps a view, not a copy, so the text must outlive the parser. The resulting JSON owns its
    // strings and does not depend on the text.
    explicit Parser(std::string_view text) : text_(text) {}

    // Expects exactly one value inside the root element: a second one makes closeTag() fail. After
    // the root, whitespace and comments are all that may follow.
    json document() {
        skipProlog();
        Tag root = openTag();
        if (root.name != "plist") {
            fail("the root element is <" + root.name + ">, not <plist>");
        }
        if (root.selfClosing) {
            fail("<plist> is empty");
        }
        skipMisc();
        json value = element(1);
        skipMisc();
        closeTag("plist");
        skipMisc();
        if (pos_ != text_.size()) {
            fail("content after </plist>");
        }
        return value;
    }

  private:
    struct Tag {
        std::string name;
        bool selfClosing = false;
    };

    // The offset is where the cursor stands when the error is found. For a bad number, date or
    // base64 text that is just past the element, because leaf() has consumed it before the
    // conversion starts.
    [[noreturn]] void fail(const std::string& message) const {
        throw ParseFailure{message + " (at offset " + std::to_string(pos_) + ")"};
    }

    // substr() throws when its start lies beyond the end, so pos_ must never exceed text_.size().
    // At exactly the end the remainder is empty and no markup matches.
    bool startsWith(std::string_view prefix) const {
        return text_.substr(pos_).substr(0, prefix.size()) == prefix;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
    }

    void skipPast(std::string_view terminator) {
        auto end = text_.find(terminator, pos_);
        if (end == std::string_view::npos) {
            fail("unterminated markup");
        }
        pos_ = end + terminator.size();
    }

    // Whitespace and comments between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                skipPast("-->");
            } else {
                return;
            }
        }
    }

    void skipProlog() {
        // Skips a UTF-8 byte order mark; left in place, its bytes would stand where openTag()
        // needs a '<'.
        if (startsWith("\xEF\xBB\xBF")) {
            pos_ += 3;
        }
        skipSpace();
        if (startsWith("<?xml")) {
            skipPast("?>");
        }
        skipMisc();
        if (startsWith("<!DOCTYPE")) {
            // An internal subset ("[...]") could declare entities; property lists never use one.
            auto end = text_.find('>', pos_);
            if (end == std::string_view::npos) {
                fail("unterminated DOCTYPE");
            }
            // Looking up to the first '>' is enough to find a subset, because its '[' comes before
            // any '>' of the declarations inside it.
            if (text_.substr(pos_, end - pos_).find('[') != std::string_view::npos) {
                fail("DOCTYPE internal subsets are not supported");
            }
            pos_ = end + 1;
        }
        skipMisc();
    }

    std::string name() {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // The first character must be a letter; digits, '-' and '_' count from the second on.
            // A ':' ends the name, so a prefixed name such as a:key fails further on, where the
            // colon fits nothing.
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (pos_ > start && ((c >= '0' && c <= '9') || c == '-' || c == '_'));
            if (!ok) {
                break;
            }
            ++pos_;
        }
        if (pos_ == start) {
            fail("expected an element name");
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Reads "<name attr="...">" or "<name/>"; attributes are checked for form and ignored.
    Tag openTag() {
        if (pos_ >= text_.size() || text_[pos_] != '<') {
            fail("expected an element");
        }
        ++pos_;
        Tag tag{name(), false};
        // Takes one attribute per turn until the tag ends. A turn either moves the cursor or
        // throws, so broken input cannot keep the loop running.
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size()) {
                fail("unterminated tag <" + tag.name + ">");
            }
            if (text_[pos_] == '>') {
                ++pos_;
                return tag;
            }
            if (startsWith("/>")) {
                pos_ += 2;
                tag.selfClosing = true;
                return tag;
            }
            name();
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '=') {
                fail("malformed attribute in <" + tag.name + ">");
            }
            ++pos_;
            skipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
                fail("unquoted attribute in <" + tag.name + ">");
            }
            // The value runs to the next quote of the same kind, so a '>' or the other kind of
            // quote inside it does not end the tag.
            char quote = text_[pos_++];
            auto end = text_.find(quote, pos_);
            if (end == std::string_view::npos) {
                fail("unterminated attribute in <" + tag.name + ">");
            }
            pos_ = end + 1;
        }
    }

    void closeTag(const std::string& expected) {
        if (!startsWith("</")) {
            fail("expected </" + expected + ">");
        }
        pos_ += 2;
        std::string got = name();
        skipSpace();
        // Comparing the names enforces proper nesting, since callers pass the name of the element
        // they opened. Whitespace before the '>' is allowed.
        if (got != expected || pos_ >= text_.size() || text_[pos_] != '>') {
            fail("expected </" + expected + ">");
        }
        ++pos_;
    }

    // Writes a code point as one to four bytes, six bits in each continuation byte. For the euro
    // sign, 0x20AC, the top bits give 0xE2, the middle six 0x82 and the lowest six 0xAC. The
    // caller must have ruled out surrogates and values above 0x10FFFF.
    static void appendUtf8(std::string& out, unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Character data up to the next '<', with entities resolved.
    std::string text() {
        std::string out;
        // Any '<' ends the text, whatever follows it. As leaf() then insists on the closing tag, a
        // comment, a CDATA section or a child element inside a leaf is an error.
        while (pos_ < text_.size() && text_[pos_] != '<') {
            char c = text_[pos_];
            if (c != '&') {
                out += c;
                ++pos_;
                continue;
            }
            auto end = text_.find(';', pos_);
            // The distance from '&' to ';' is capped so that a stray '&' is reported here instead
            // of pairing with a ';' far away. The reference &#x10FFFF; has a distance of 9 and
            // fits.
            if (end == std::string_view::npos || end - pos_ > 12) {
                fail("malformed entity");
            }
            std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
            if (entity == "lt") {
                out += '<';
            } else if (entity == "gt") {
                out += '>';
            } else if (entity == "amp") {
                out += '&';
            } else if (entity == "quot") {
                out += '"';
            } else if (entity == "apos") {
                out += '\'';
            } else if (entity.size() > 1 && entity[0] == '#') {
                bool hex = entity[1] == 'x';
                std::string_view digits = entity.substr(hex ? 2 : 1);
                unsigned long cp = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp,
                                                 hex ? 16 : 10);
                // from_chars() stops at the first character it cannot use, so ptr must have
                // reached the end. Zero, surrogates and values above 0x10FFFF are refused here
                // because appendUtf8() checks nothing itself.
                if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
                    cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    fail("invalid character reference");
                }
                appendUtf8(out, cp);
            } else {
                fail("unknown entity &" + std::string(entity) + ";");
            }
            pos_ = end + 1;
        }
        if (pos_ >= text_.size()) {
            fail("unexpected end of document");
        }
        return out;
    }

    // Text content of a leaf element such as <string>…</string>.
    std::string leaf(const Tag& tag) {
        if (tag.selfClosing) {
            return {};
        }
        std::string value = text();
        closeTag(tag.name);
        return value;
    }

    static std::string trimmed(const std::string& value) {
        auto begin = value.find_first_not_of(" \t\r\n");
        if (begin == std::string::npos) {
            return {};
        }
        auto end = value.find_last_not_of(" \t\r\n");
        return value.substr(begin, end - begin + 1);
    }

    // Takes sign and base prefix off by hand, because from_chars() reads neither a "+" nor a "0x".
    // "-0x10" becomes negative, base 16, magnitude 16 and so -16. A second sign, as in "+-5",
    // fails, since no sign is accepted for an unsigned type.
    json integer(const std::string& raw) {
        std::string value = trimmed(raw);
        std::string_view digits = value;
        bool negative = false;
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        int base = 10;
        // A bare "0x" is too short to count as a prefix; it is read as decimal and fails at the x.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        std::uint64_t magnitude = 0;
        auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
            fail("invalid integer \"" + value + "\"");
        }
        constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > kMax + 1) {
                fail("integer out of range");
            }
            // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned
            // directly; smaller magnitudes fit and are negated after the cast.
            return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        }
        if (magnitude > kMax) {
            return magnitude;  // 2^63 .. 2^64-1 stay exact as unsigned
        }
        return static_cast<std::int64_t>(magnitude);
    }

    json real(const std::string& raw) {
        std::string value = trimmed(raw);
        // The character set shuts out forms that strtod() would accept, such as "inf", "nan" and
        // hexadecimal floats.
        if (value.empty() || value.find_first_not_of("0123456789+-.eE") != std::string::npos) {
            fail("invalid real \"" + value + "\"");
        }
        char* end = nullptr;
        // strtod() sets errno on a range error but does not clear it on success, so an old ERANGE
        // would make a good number fail below. With it cleared, "1e999" is caught by errno and
        // "1.2.3" by the end pointer.
        errno = 0;
        double number = std::strtod(value.c_str(), &end);
        if (end != value.c_str() + value.size() || errno == ERANGE || !std::isfinite(number)) {
            fail("invalid real \"" + value + "\"");
        }
        return number;
    }

    json date(const std::string& raw) {
        // YYYY-MM-DDTHH:MM:SSZ, the only form property lists write.
        std::string value = trimmed(raw);
        static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
        bool ok = value.size() == kShape.size();
        for (std::size_t i = 0; ok && i < kShape.size(); ++i) {
            // In the shape, 'd' stands for a digit and other characters for themselves. The length
            // test above keeps the loop from indexing past the end of a shorter value.
            ok = kShape[i] == 'd' ? (value[i] >= '0' && value[i] <= '9') : value[i] == kShape[i];
        }
        if (!ok) {
            fail("invalid date \"" + value + "\"");
        }
        return value;
    }

    // Decodes base64 by collecting six bits per character and emitting a byte once eight are
    // there. "TWE=" gives 19, 22 and 4: after the second character 12 bits yield 0x4D and leave 4,
    // after the third 10 bits yield 0x61 and leave 2.
    json data(const std::string& raw) {
        std::vector<std::uint8_t> bytes;
        std::uint32_t buffer = 0;
        int bits = 0;
        int padding = 0;
        for (char c : raw) {
            if (isSpace(c)) {
                continue;
            }
            int v = -1;
            if (c >= 'A' && c <= 'Z') {
                v = c - 'A';
            } else if (c >= 'a' && c <= 'z') {
                v = c - 'a' + 26;
            } else if (c >= '0' && c <= '9') {
                v = c - '0' + 52;
            } else if (c == '+') {
                v = 62;
            } else if (c == '/') {
                v = 63;
            } else if (c == '=') {
                ++padding;
                continue;
            }
            // Once a '=' has been seen, another data character is an error; whitespace may still
            // follow.
            if (v < 0 || padding > 0) {
                fail("invalid base64 in <data>");
            }
            // Old bits shifted out at the top do no harm: at most 12 bits are pending at a time,
            // and the mask below picks the byte wanted.
            buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
            }
        }
        // Complete input leaves 0, 2 or 4 bits over. Six mean a single character at the end of the
        // data, which is too little for a byte.
        if (padding > 2 || bits >= 6) {
            fail("invalid base64 in <data>");
        }
        return json::binary(std::move(bytes));
    }

    json dict(const Tag& tag, int depth) {
        json object = json::object();
        if (tag.selfClosing) {
            return object;
        }
        for (;;) {
            skipMisc();
            if (startsWith("</")) {
                closeTag("dict");
                return object;
            }
            Tag keyTag = openTag();
            if (keyTag.name != "key") {
                fail("expected <key> in <dict>, found <" + keyTag.name + ">");
            }
            std::string key = leaf(keyTag);
            // Checked before the value is read, so a repeated key is an error even if both values
            // are equal; assigning would silently replace the first.
            if (object.contains(key)) {
                fail("duplicate key \"" + key + "\"");
            }
            skipMisc();
            // Without this check, openTag() would fail on the '/' and complain about an element
            // name instead of naming the key.
            if (startsWith("</")) {
                fail("key \"" + key + "\" has no value");
            }
            object[key] = element(depth + 1);
        }
    }

    json array(const Tag& tag, int depth) {
        json list = json::array();
        if (tag.selfClosing) {
            return list;
        }
        // Input that ends inside the array also ends the loop, because element() throws when there
        // is no tag to open.
        for (;;) {
            skipMisc();
            if (startsWith("</")) {
                closeTag("array");
                return list;
            }
            list.push_back(element(depth + 1));
        }
    }

    json element(int depth) {
        // Bounds the recursion, and with it the stack that hostile or broken input can use up. The
        // value inside the root has depth 1 and scalars count as a level too, so depth 128 passes
        // and 129 fails.
        if (depth > PropertyList::kMaxDepth) {
            fail("nesting too deep");
        }
        Tag tag = openTag();
        const std::string& n = tag.name;
        if (n == "dict") {
            return dict(tag, depth);
        }
        if (n == "array") {
            return array(tag, depth);
        }
        if (n == "true" || n == "false") {
            // The long form with a separate closing tag is accepted as well; between the tags
            // there may be whitespace and comments, but no text.
            if (!tag.selfClosing) {
                skipMisc();
                closeTag(n);
            }
            return n == "true";
        }
        if (n == "string") {
            return leaf(tag);
        }
        if (n == "integer") {
            return integer(leaf(tag));
        }
        if (n == "real") {
            return real(leaf(tag));
        }
        if (n == "date") {
            return date(leaf(tag));
        }
        if (n == "data") {
            return data(leaf(tag));
        }
        fail("unknown element <" + n + ">");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<nlohmann::json> PropertyList::parse(std::string_view xml) {
    try {
        return Parser(xml).document();
    } catch (const ParseFailure& failure) {
        return Error{std::string(kErrorDomain), 1, "Malformed property list: " + failure.message};
    } catch (const std::exception& failure) {
        // Exceptions from the standard or JSON library, such as std::bad_alloc, end up here and
        // become an Error with the same code as malformed input.
        return Error{std::string(kErrorDomain), 1,
                     std::string("Malformed property list: ") + failure.what()};
    }
}

Result<nlohmann::json> PropertyList::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Error{std::string(kErrorDomain), 2, "Cannot read the property list " + path};
    }
    std::ostringstream content;
    content << file.rdbuf();
    // The temporary string lives until parse() has returned, which is as long as the parser's view
    // of it is needed.
    auto result = parse(content.str());
    if (!result.ok()) {
        // Extends a copy of the error; domain and code stay as parse() set them, so code 1 still
        // means malformed and 2 unreadable.
        Error error = result.error();
        error.localizedDescription += " in " + path;
        return error;
    }
    return result;
}

}  // namespace qox::platform
