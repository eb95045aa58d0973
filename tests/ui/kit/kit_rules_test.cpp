/*
 * Checks the kit's plain calculations: corner radii, segment titles and frames, text placement,
 * panel frames and spring curves. The inputs are plain values, so no widget is built here. Some
 * tests walk a table of cases, while the others state one expectation per input. The tests share
 * no state. The transition frames use a 400 x 300 source and a 200 x 100 panel, the sizes the
 * widget tests of the transitions also use, so a changed formula shows up in both.
 */
#include "ui/kit/corner_rules.h"
#include "ui/kit/kit_geometry.h"
#include "ui/kit/segment_layout.h"
#include "ui/kit/transition_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qox::kit {
namespace {

// With both flags on, the paired rule gives 15 while top-first lets the top's 12 win. With both
// off, the answer is nullopt and not a radius of 0.
TEST(CornerRulesTest, PairedAndTopFirstRulesDifferWhenBothOrNeitherAreOn) {
    struct Case {
        bool top;
        bool bottom;
        std::optional<int> paired;
        std::optional<int> topFirst;
    };
    const std::vector<Case> cases = {
        {true, true, 15, 12},
        {true, false, 12, 12},
        {false, true, 3, 3},
        {false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "top " << c.top << " bottom " << c.bottom);
        EXPECT_EQ(pairedCornerRule(c.top, c.bottom), c.paired);
        EXPECT_EQ(topFirstCornerRule(c.top, c.bottom), c.topFirst);
    }
}

// Empty pieces are dropped before trimming. In "a, ,b" the middle piece is a space, so it survives
// the split and is then trimmed to "". For the same reason " " yields one empty title and ""
// yields none.
TEST(SegmentLayoutTest, TitlesSplitAtCommasDropEmptyPiecesAndTrimTheRest) {
    struct Case {
        std::string titles;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"VPN, App", {"VPN", "App"}},
        {"a,,b", {"a", "b"}},
        {",a,b,", {"a", "b"}},
        {"  a\t,\tb  ", {"a", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {" ", {""}},
        {"", {}},
        {",,", {}},
        {"one, two, three", {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitSegmentTitles(c.titles), c.expected) << '"' << c.titles << '"';
    }
}

// Zero labels still clamp to index 0, so a caller can't take the result as proof that a label
// exists. Section names need no label count: 1 and 2 both give "app".
TEST(SegmentLayoutTest, IndexesClampIntoTheLabelsAndSectionsNameTheFirstOnly) {
    EXPECT_EQ(clampSegmentIndex(5, 2), 1);
    EXPECT_EQ(clampSegmentIndex(-3, 2), 0);
    EXPECT_EQ(clampSegmentIndex(1, 2), 1);
    EXPECT_EQ(clampSegmentIndex(4, 0), 0);
    EXPECT_EQ(segmentSection(0), "vpn");
    EXPECT_EQ(segmentSection(1), "app");
    EXPECT_EQ(segmentSection(2), "app");
}

TEST(SegmentLayoutTest, FramesShareTheWidthAndSitAsTheBarPlacesThem) {
    // A 300 x 50 bar with two labels: 150 wide each; the label 10 below centre, the pill centred.
    EXPECT_EQ(segmentLabelFrame(0, 2, 300, 50), (Rect{0, 15, 150, 40}));
    EXPECT_EQ(segmentLabelFrame(1, 2, 300, 50), (Rect{150, 15, 150, 40}));
    // The pill is 30 high, so its top is (50 - 30) / 2 = 10. The label is 40 high and sits 10
    // lower than centred: (50 - 40) / 2 + 10 = 15.
    EXPECT_EQ(segmentIndicatorFrame(1, 2, 300, 50), (Rect{150, 10, 150, 30}));
    // Width 0 computes with width 1.
    EXPECT_EQ(segmentLabelFrame(1, 2, 0, 40), (Rect{0.5, 10, 0.5, 40}));
    EXPECT_EQ(segmentIndicatorFrame(0, 2, 0, 40), (Rect{0, 5, 0.5, 30}));
    // No label for the index: no indicator.
    EXPECT_EQ(segmentIndicatorFrame(2, 2, 300, 50), std::nullopt);
    EXPECT_EQ(segmentIndicatorFrame(-1, 2, 300, 50), std::nullopt);
    EXPECT_EQ(segmentIndicatorFrame(0, 0, 300, 50), std::nullopt);
}

TEST(KitGeometryTest, TextIsCentredOnlyWhenItNeedsLessThanTheRectangle) {
    // A 17 high text leaves 13 of the 30, half of it above: y = 6.5. At 30 or 44 the rectangle
    // comes back unchanged, so tall text never starts above its top.
    EXPECT_EQ(centredTextRect({0, 0, 100, 30}, 17), (Rect{0, 6.5, 100, 17}));
    EXPECT_EQ(centredTextRect({4, 10, 100, 30}, 30), (Rect{4, 10, 100, 30}));
    EXPECT_EQ(centredTextRect({4, 10, 100, 30}, 44), (Rect{4, 10, 100, 30}));
}

TEST(TransitionGeometryTest, PanelsRestOnTheBottomEdgeAndFeedbackTucksUnderTheLastChild) {
    const Rect source{0, 0, 400, 300};
    const Rect panel{0, 0, 200, 100};
    EXPECT_EQ(bottomEdgeFrame(source, panel), (Rect{100, 200, 200, 100}));
    EXPECT_EQ(belowBottomEdgeFrame(source, panel), (Rect{100, 300, 200, 100}));
    EXPECT_EQ(feedbackFrame(source, panel, std::nullopt), (Rect{200, 200, 200, 100}));
    // The panel's bottom right corner lands on the child's centre, (380, 280): 380 - 200 = 180 and
    // 280 - 100 = 180.
    EXPECT_EQ(feedbackFrame(source, panel, Rect{360, 260, 40, 40}), (Rect{180, 180, 200, 100}));
    EXPECT_EQ(insetFrame(panel, 5), (Rect{5, 5, 190, 90}));

    EXPECT_EQ(detailInsertionIndex(0), std::nullopt);
    EXPECT_EQ(detailInsertionIndex(2), std::nullopt);
    // The index is the child count less three, which keeps three children above the panel; with
    // five children it is 2. Below three there is no such place, hence nullopt.
    EXPECT_EQ(detailInsertionIndex(3), 0u);
    EXPECT_EQ(detailInsertionIndex(5), 2u);
}

TEST(TransitionGeometryTest, SpringsStartAtRestAndSettleAtTheirEnd) {
    const Spring open;  // the default spring overshoots a little, then settles
    EXPECT_DOUBLE_EQ(springFraction(open, 0), 0);
    const double settle = springSettlingSeconds(open);
    EXPECT_NEAR(settle, 1.38, 0.01);
    // A fraction above 1 is the overshoot, so code that uses it must accept values past the end
    // position.
    EXPECT_GT(springFraction(open, 0.35), 1.0);
    EXPECT_NEAR(springFraction(open, settle), 1.0, 1e-3);

    const Spring nudge{1, 1, 10};  // stiffness 1: it barely moves in 0.3 s
    const double reach = springFraction(nudge, 0.3);
    EXPECT_GT(reach, 0.01);
    EXPECT_LT(reach, 0.05);
}

}  // namespace
}  // namespace qox::kit
