/*
 * Turns UTF-8 text into a plain form that location search can compare. reduce() and fold() both
 * walk the text through next(), which decodes one code point at a time: reduce() copies accepted
 * characters unchanged, while fold() lower-cases them, maps accented letters through kFolds and
 * merges breaks. query() folds the typed text in two ways, and matches() folds the stored text in
 * the same two ways and looks for a substring within each pair.
 */
#include "catalogue/search_text.h"

#include <iterator>

namespace qox::catalogue {

namespace {

// An inclusive range of code points sharing one ASCII replacement, which can be two letters long:
// 0xDF gives "ss".
struct Fold {
    char32_t first;
    char32_t last;
    const char* base;
};

// Sorted by code point.
constexpr Fold kFolds[] = {
    {0xC0, 0xC5, "a"},   {0xC6, 0xC6, "ae"},   {0xC7, 0xC7, "c"},      {0xC8, 0xCB, "e"},
    {0xCC, 0xCF, "i"},   {0xD0, 0xD0, "d"},    {0xD1, 0xD1, "n"},      {0xD2, 0xD6, "o"},
    {0xD8, 0xD8, "o"},   {0xD9, 0xDC, "u"},    {0xDD, 0xDD, "y"},      {0xDE, 0xDE, "th"},
    {0xDF, 0xDF, "ss"},  {0xE0, 0xE5, "a"},    {0xE6, 0xE6, "ae"},     {0xE7, 0xE7, "c"},
    {0xE8, 0xEB, "e"},   {0xEC, 0xEF, "i"},    {0xF0, 0xF0, "d"},      {0xF1, 0xF1, "n"},
    {0xF2, 0xF6, "o"},   {0xF8, 0xF8, "o"},    {0xF9, 0xFC, "u"},      {0xFD, 0xFD, "y"},
    {0xFE, 0xFE, "th"},  {0xFF, 0xFF, "y"},    {0x100, 0x105, "a"},    {0x106, 0x10D, "c"},
    {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},  {0x11C, 0x123, "g"},    {0x124, 0x127, "h"},
    {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"},    {0x136, 0x138, "k"},
    {0x139, 0x142, "l"}, {0x143, 0x14B, "n"},  {0x14C, 0x151, "o"},    {0x152, 0x153, "oe"},
    {0x154, 0x159, "r"}, {0x15A, 0x161, "s"},  {0x162, 0x167, "t"},    {0x168, 0x173, "u"},
    {0x174, 0x175, "w"}, {0x176, 0x178, "y"},  {0x179, 0x17E, "z"},    {0x17F, 0x17F, "s"},
    {0x218, 0x219, "s"}, {0x21A, 0x21B, "t"},  {0x1E9E, 0x1E9E, "ss"},
};

// Lies above 0x10FFFF, the highest code point next() accepts, so it cannot be confused with
// decoded text.
constexpr char32_t kInvalid = 0xFFFFFFFF;

bool isCombiningMark(char32_t c) {
    return c >= 0x300 && c <= 0x36F;
}

const char* foldOf(char32_t c) {
    for (const auto& fold : kFolds) {
        // Relies on the table's order: once a range starts above `c`, no later one can hold it.
        // 0xD7 falls between the ranges ending at 0xD6 and starting at 0xD8, so it stops here. An
        // entry added out of order could be missed.
        if (c < fold.first) return nullptr;
        if (c <= fold.last) return fold.base;
    }
    return nullptr;
}

// The code point at `text[i]`, advancing `i`; kInvalid (one byte consumed) for a malformed,
// overlong or surrogate sequence.
char32_t next(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return kInvalid;
    }
    // Checked before the loop reads ahead, so a sequence cut off at the end of the text is invalid
    // and not read past its end.
    if (i + static_cast<std::size_t>(length) > text.size()) return kInvalid;
    for (int k = 0; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((byte & 0xC0) != 0x80) return kInvalid;
        c = (c << 6) | (byte & 0x3F);
    }
    // The minimum catches overlong forms: the bytes C0 AF decode to 0x2F, below the 0x80 that two
    // bytes must reach. On failure `i` has passed only the lead byte, so decoding resumes at the
    // byte after it.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
    i += static_cast<std::size_t>(length);
    return c;
}

// Hyphens and apostrophes, including the typographic ones names are stored with.
bool isJoiner(char32_t c) {
    return c == '-' || c == '\'' || c == 0x2010 || c == 0x2011 || c == 0x2019 || c == 0x02BC;
}

// White space, as typed or stored (no-break space included).
bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0;
}

bool isAsciiAlnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string SearchText::reduce(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (std::size_t i = 0; i < typed.size();) {
        const std::size_t start = i;
        const char32_t c = next(typed, i);
        if (c == kInvalid) continue;
        if (c == ' ' || isJoiner(c) || isAsciiAlnum(c) || foldOf(c) != nullptr ||
            isCombiningMark(c)) {
            out.append(typed.substr(start, i - start));
        }
    }
    return out;
}

std::string SearchText::fold(std::string_view text, Joiners joiners) {
    std::string out;
    out.reserve(text.size());
    bool pendingBreak = false;
    const auto append = [&out, &pendingBreak](std::string_view letters) {
        // The space is written only once a letter follows, and only after earlier output, so " A -
        // B " becomes "a b" with nothing at either end.
        if (pendingBreak && !out.empty()) out.push_back(' ');
        pendingBreak = false;
        out.append(letters);
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next(text, i);
        // With Joiners::dropped a hyphen or apostrophe matches no branch and leaves no break:
        // "d'Ivoire" gives "divoire", against "d ivoire" with asBreaks.
        if (isSpace(c) || (isJoiner(c) && joiners == Joiners::asBreaks)) {
            pendingBreak = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            const char letter = static_cast<char>(c);
            append(std::string_view(&letter, 1));
        } else if (c >= 'A' && c <= 'Z') {
            const char letter = static_cast<char>(c - 'A' + 'a');
            append(std::string_view(&letter, 1));
        } else if (const char* base = c == kInvalid ? nullptr : foldOf(c)) {
            append(base);
        }
    }
    return out;
}

SearchText::Query SearchText::query(std::string_view reduced) {
    return {fold(reduced, Joiners::asBreaks), fold(reduced, Joiners::dropped)};
}

bool SearchText::matches(std::string_view text, const Query& query) {
    const auto contains = [](const std::string& haystack, const std::string& needle) {
        return haystack.find(needle) != std::string::npos;
    };
    // An empty needle is found in any text, so an empty query matches everything.
    return contains(fold(text, Joiners::asBreaks), query.withBreaks) ||
           contains(fold(text, Joiners::dropped), query.withoutJoiners);
}

}  // namespace qox::catalogue
