#include "ui/kit/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qox::kit {
namespace {

const std::string kFsi = "\u2068";  // first-strong isolate
const std::string kPdi = "\u2069";  // pop directional isolate
const std::string kRlo = "\u202E";  // right-to-left override
const std::string kRli = "\u2067";  // right-to-left isolate

TEST(OutsideTextTest, IsolatesKeepTheirDirectionMarksInside) {
    const struct {
        const char* name;
        std::string outside;
        std::string shown;
    } cases[] = {
        // Nothing in it can reorder a line: shown as it is.
        {"plain", "Berlin", "Berlin"},
        {"empty", "", ""},
        {"other scripts", "Łódź 東京 «1»", "Łódź 東京 «1»"},
        {"right-to-left letters", "תל אביב", kFsi + "תל אביב" + kPdi},
        {"arabic digits", "Zone ٣", kFsi + "Zone ٣" + kPdi},
        {"right-to-left mark", "a\u200Fb", kFsi + "a\u200Fb" + kPdi},
        // The closing isolate also ends the override it holds.
        {"override", kRlo + "Berlin", kFsi + kRlo + "Berlin" + kPdi},
        // A closing mark of its own would end ours early and free the override after it.
        {"stray close", "a" + kPdi + kRlo + "b", kFsi + "a" + kRlo + "b" + kPdi},
        {"unclosed isolate", kRli + "abc", kFsi + kRli + "abc" + kPdi + kPdi},
        {"balanced isolate", kRli + "x" + kPdi + "y", kFsi + kRli + "x" + kPdi + "y" + kPdi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isolated(c.outside), c.shown) << c.name;
    }
}

TEST(OutsideTextTest, ACityTitleIsolatesNameAndCode) {
    EXPECT_EQ(locationTitle("Berlin", "DE"), "Berlin, DE");
    // The comma and the code stay after the name, whatever the name holds.
    EXPECT_EQ(locationTitle("Berlin" + kRlo, "DE"), kFsi + "Berlin" + kRlo + kPdi + ", DE");
    EXPECT_EQ(locationTitle("Berlin", kRli + "DE"), "Berlin, " + kFsi + kRli + "DE" + kPdi + kPdi);
}

TEST(OutsideTextTest, BoundedCutsLongTextsAtWholeCharacters) {
    const std::string ellipsis = "…";
    const struct {
        const char* name;
        std::string outside;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"short", "Version 2.4", 64, "Version 2.4"},
        {"exactly the limit", std::string(64, '9'), 64, std::string(64, '9')},
        {"100 KB title", std::string(100'000, 'x'), kBoundedLength,
         std::string(kBoundedLength, 'x') + ellipsis},
        {"two-byte letters",
         [] {
             std::string text;
             for (int i = 0; i < 10; ++i) text += "ż";
             return text;
         }(),
         3, "żżż" + ellipsis},
        {"four-byte emoji", "😀😀😀", 2, "😀😀" + ellipsis},
        {"a cut sequence at the end", "ab\xE2\x81", 2, "ab" + ellipsis},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounded(c.outside, c.limit), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace qox::kit
