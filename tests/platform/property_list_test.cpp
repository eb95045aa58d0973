/*
 * PropertyList turns XML property lists into JSON, and these tests check it with tables of
 * accepted and rejected documents. Good cases supply only a body, which a helper wraps in a full
 * plist, while malformed cases supply the whole document so that the wrapper itself can be broken.
 * Separate tests cover the nesting limit, documents cut short at each length, and loading from
 * disk, where the error has to name the file.
 */
#include "platform/property_list.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qox::platform {
namespace {

using nlohmann::json;

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

struct GoodCase {
    const char* name;
    // Only the element inside the plist root; the test adds the XML declaration, doctype and root
    // tags.
    std::string body;
    json expected;
};

class PropertyListGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PropertyListGood, ParsesToJson) {
    auto result = PropertyList::parse(plist(GetParam().body));
    // An assertion rather than an expectation, because value() is read next and needs a successful
    // result. The parser's own message is printed on failure.
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
    EXPECT_EQ(result.value(), GetParam().expected);
}

// Worked examples: AAEC decodes to the bytes 0, 1, 2 and /w== to 255, with the surrounding
// whitespace ignored, and the result is JSON binary rather than a string. The reference &#233;
// becomes the UTF-8 bytes C3 A9, and &#x4E2D; becomes E4 B8 AD. Dates stay strings. The lambda
// turns each name into a test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyListGood,
    ::testing::Values(
        GoodCase{"string", "<string>3.4.0</string>", "3.4.0"},
        GoodCase{"emptyString", "<string/>", ""},
        GoodCase{"entities", "<string>a &lt;b&gt; &amp; &quot;c&apos; &#233;&#x4E2D;</string>",
                 "a <b> & \"c' \xC3\xA9\xE4\xB8\xAD"},
        GoodCase{"integer", "<integer> 57 </integer>", 57},
        GoodCase{"negativeInteger", "<integer>-9223372036854775808</integer>", INT64_MIN},
        GoodCase{"real", "<real>2.5e3</real>", 2500.0},
        GoodCase{"booleans", "<array><true/><false/></array>", json::array({true, false})},
        GoodCase{"date", "<date>2024-03-01T12:00:00Z</date>", "2024-03-01T12:00:00Z"},
        GoodCase{"data", "<data>\n  AAEC/w==\n</data>",
                 json::binary(std::vector<std::uint8_t>{0, 1, 2, 255})},
        GoodCase{"emptyContainers", "<dict><key>a</key><array/><key>b</key><dict/></dict>",
                 json{{"a", json::array()}, {"b", json::object()}}},
        GoodCase{"nestedWithComments",
                 "<dict>\n  <!-- release settings -->\n  <key>Release Code</key>\n"
                 "  <string>PRODUCTION</string>\n  <key>Data Store Version</key>\n"
                 "  <integer>3</integer>\n  <key>List</key>\n"
                 "  <array><dict><key>x</key><true/></dict><string>y</string></array>\n</dict>",
                 json{{"Release Code", "PRODUCTION"},
                      {"Data Store Version", 3},
                      {"List", json::array({json{{"x", true}}, "y"})}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string document;
};

class PropertyListMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(PropertyListMalformed, IsAnError) {
    auto result = PropertyList::parse(GetParam().document);
    ASSERT_FALSE(result.ok());
    // The domain is the same for each kind of failure, so callers can recognise a parse error
    // without reading its text.
    EXPECT_EQ(result.error().domain, "PropertyList");
    EXPECT_FALSE(result.error().localizedDescription.empty());
}

// Builds depth arrays inside one another, the innermost empty: a depth of 2 gives
// <array><array></array></array>. The plist root is not counted in depth.
std::string deepArrays(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return plist(open + close);
}

// Several cases are one step from valid input. 99999999999999999999 is all digits but too large
// for 64 bits, "12abc" starts as a number, and twoValues holds two good elements where one is
// allowed. internalDoctype declares its own entity, unlike the plain doctype that the good cases
// carry. tooDeep goes one level past kMaxDepth.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyListMalformed,
    ::testing::Values(BadCase{"empty", ""}, BadCase{"notXml", "hello"},
                      BadCase{"wrongRoot", "<dict></dict>"},
                      BadCase{"emptyPlist", "<plist version=\"1.0\"/>"},
                      BadCase{"truncated", "<plist><dict><key>a</key><string>b"},
                      BadCase{"mismatchedTag", plist("<string>a</integer>")},
                      BadCase{"unknownElement", plist("<uid>1</uid>")},
                      BadCase{"keyWithoutValue", plist("<dict><key>a</key></dict>")},
                      BadCase{"valueWithoutKey", plist("<dict><string>a</string></dict>")},
                      BadCase{"duplicateKey", plist("<dict><key>a</key><true/><key>a</key>"
                                                    "<false/></dict>")},
                      BadCase{"badInteger", plist("<integer>12abc</integer>")},
                      BadCase{"integerOverflow", plist("<integer>99999999999999999999</integer>")},
                      BadCase{"emptyInteger", plist("<integer/>")},
                      BadCase{"badReal", plist("<real>nan</real>")},
                      BadCase{"badDate", plist("<date>yesterday</date>")},
                      BadCase{"badBase64", plist("<data>A*B</data>")},
                      BadCase{"unknownEntity", plist("<string>&nbsp;</string>")},
                      BadCase{"nulCharacterReference", plist("<string>&#0;</string>")},
                      BadCase{"internalDoctype",
                              "<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><string>&x;</string>"
                              "</plist>"},
                      BadCase{"twoValues", plist("<true/><false/>")},
                      BadCase{"trailingContent", plist("<true/>") + "<true/>"},
                      BadCase{"tooDeep", deepArrays(PropertyList::kMaxDepth + 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Together with the tooDeep case this pins the boundary: kMaxDepth levels parse and one more
// fails.
TEST(PropertyListTest, AcceptsNestingUpToTheLimit) {
    EXPECT_TRUE(PropertyList::parse(deepArrays(PropertyList::kMaxDepth)).ok());
}

TEST(PropertyListTest, EveryTruncationIsAnError) {
    const std::string document = plist(
        "<dict><key>k&amp;</key><array><integer>-5</integer><real>1.5</real>"
        "<data>AAEC</data><date>2024-03-01T12:00:00Z</date><true/></array></dict>");
    // Without this check the loop below could pass for the wrong reason, with each prefix failing
    // because the document was bad from the start.
    ASSERT_TRUE(PropertyList::parse(document).ok());
    // The offset just past the closing root tag. The helper adds a newline after it, and a cut
    // that loses only that newline still leaves a complete document, so the loop stops at one
    // character short of the tag's end.
    const auto complete = document.rfind("</plist>") + std::string("</plist>").size();
    for (std::size_t length = 0; length < complete; ++length) {
        EXPECT_FALSE(PropertyList::parse(document.substr(0, length)).ok()) << length;
    }
}

TEST(PropertyListTest, LoadNamesTheFileOnError) {
    testing::TempDir dir;
    auto missing = PropertyList::load(dir.str() + "/none.plist");
    ASSERT_FALSE(missing.ok());
    // The file name must appear both when the file cannot be read, as here, and when its content
    // does not parse, as with bad.plist below.
    EXPECT_NE(missing.error().localizedDescription.find("none.plist"), std::string::npos);

    auto bad = PropertyList::load(dir.write("bad.plist", "<plist><dict>"));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().localizedDescription.find("bad.plist"), std::string::npos);

    auto good = PropertyList::load(dir.write("good.plist", plist("<string>x</string>")));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "x");
}

}  // namespace
}  // namespace qox::platform
