// The arithmetic of moving the caption box and of resizing it with its
// handles, as plain functions.
#include "caption/box_drag.h"
#include "tests/support/printers.h"
#include "tests/support/default_box.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

using namespace caption;

namespace {

using testing_support::kDefaultBox;
const DragLimits kBuiltInLimits = dragLimits(690, 404);

TEST(DragLimits, ThreeFromTopLeftEightFromRightThirtyTwoFromBottom)
{
    EXPECT_EQ(kBuiltInLimits, (DragLimits{3, 3, 682, 372}));
    EXPECT_EQ(dragLimits(6000, 4000), (DragLimits{3, 3, 5992, 3968}));
    // A picture smaller than the margins still gives limits, never a crash.
    EXPECT_EQ(dragLimits(0, 0), (DragLimits{3, 3, -8, -32}));
}

struct PressCase {
    const char* name;
    Box box;
    bool left;
    Point point;
    bool grabs;
};

class PressGrabsBox : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressGrabsBox, OnlyALeftPressStrictlyInside)
{
    const PressCase& c = GetParam();
    EXPECT_EQ(pressGrabsBox(c.box, c.left, c.point.x, c.point.y), c.grabs);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressGrabsBox,
    ::testing::Values(PressCase{"just_inside_top_left", kDefaultBox, true, {101, 81}, true},
                      PressCase{"on_left_frame_line", kDefaultBox, true, {100, 90}, false},
                      PressCase{"on_top_frame_line", kDefaultBox, true, {150, 80}, false},
                      PressCase{"on_right_and_bottom_frame_lines", kDefaultBox, true, {224, 107}, true},
                      PressCase{"at_right_edge", kDefaultBox, true, {225, 90}, false},
                      PressCase{"at_bottom_edge", kDefaultBox, true, {150, 108}, false},
                      PressCase{"right_button_inside", kDefaultBox, false, {150, 90}, false},
                      PressCase{"far_outside", kDefaultBox, true, {10, 10}, false},
                      PressCase{"inverted_box_has_no_inside", Box{225, 80, 100, 108}, true, {150, 90}, false},
                      PressCase{"empty_box_has_no_inside", Box{100, 80, 100, 80}, true, {100, 80}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    Box box;
    bool broken;
    Box corrected;
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, BrokenAndCorrectedOneEdgeAtATime)
{
    const LimitCase& c = GetParam();
    EXPECT_EQ(breaksLimit(c.box, kBuiltInLimits), c.broken);
    EXPECT_EQ(correctFirstBrokenLimit(c.box, kBuiltInLimits), c.corrected);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Limits,
    ::testing::Values(
        LimitCase{"inside", kDefaultBox, false, kDefaultBox},
        LimitCase{"exactly_on_all_limits", Box{3, 3, 682, 372}, false, Box{3, 3, 682, 372}},
        // The left edge goes back to 3; the right edge stays, so the box narrows.
        LimitCase{"left", Box{2, 80, 127, 108}, true, Box{3, 80, 127, 108}},
        LimitCase{"top", Box{100, -20, 225, 8}, true, Box{100, 3, 225, 8}},
        LimitCase{"right", Box{600, 80, 725, 108}, true, Box{600, 80, 682, 108}},
        LimitCase{"bottom", Box{100, 380, 225, 408}, true, Box{100, 380, 225, 372}},
        // Only the first broken edge is corrected per release.
        LimitCase{"top_left_corner_left_first", Box{1, 1, 126, 29}, true, Box{3, 1, 126, 29}},
        LimitCase{"top_left_corner_then_top", Box{3, 1, 126, 29}, true, Box{3, 3, 126, 29}},
        LimitCase{"bottom_right_corner_right_first", Box{600, 380, 700, 410}, true, Box{600, 380, 682, 410}},
        LimitCase{"top_and_bottom_top_first", Box{100, 0, 225, 400}, true, Box{100, 3, 225, 400}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointerWithinPicture, HeldBackOnlyAtTheRightAndBottom)
{
    EXPECT_EQ(pointerWithinPicture({700, 500}, 690, 404), (Point{690, 404}));
    EXPECT_EQ(pointerWithinPicture({690, 404}, 690, 404), (Point{690, 404}));
    EXPECT_EQ(pointerWithinPicture({-40, -7}, 690, 404), (Point{-40, -7}));
    EXPECT_EQ(pointerWithinPicture({800, 20}, 690, 404), (Point{690, 20}));
}

TEST(BoxUnderPointer, KeepsTheCachedSizeAndTheGrabPoint)
{
    // Pressed at (150, 90) in the default box: grab (50, 10).
    EXPECT_EQ(boxUnderPointer({60, 90}, {50, 10}, 125, 28), (Box{10, 80, 135, 108}));
    EXPECT_EQ(boxUnderPointer({52, 90}, {50, 10}, 125, 28), (Box{2, 80, 127, 108}));
    // The cached size, not the edges' difference, gives the far edges.
    EXPECT_EQ(boxUnderPointer({10, 10}, {0, 0}, -5, 0), (Box{10, 10, 5, 10}));
    // Far values are held at the end of the 32-bit range instead of overflowing.
    EXPECT_EQ(boxUnderPointer({INT_MAX, 0}, {-1, 0}, 1, 1), (Box{INT_MAX, 0, INT_MAX, 1}));
    EXPECT_EQ(boxUnderPointer({INT_MIN, INT_MIN}, {1, 1}, -1, INT_MAX), (Box{INT_MIN, INT_MIN, INT_MIN, -1}));
}

// Nudging on a 640 x 480 picture: limits 3, 3, 632, 448.
TEST(NudgeBox, MovesKeepingTheSizeAndStopsAtTheLimits)
{
    const DragLimits limits = dragLimits(640, 480);
    const struct {
        Box from;
        std::int32_t dx, dy;
        Box to;
    } cases[] = {
        {kDefaultBox, 1, 0, {101, 80, 226, 108}},
        {kDefaultBox, 0, -10, {100, 70, 225, 98}},
        {kDefaultBox, -10, 10, {90, 90, 215, 118}},
        {{5, 5, 130, 33}, -10, -10, {3, 3, 128, 31}},        // stops at the left and top limits
        {{600, 400, 630, 440}, 10, 10, {602, 408, 632, 448}},  // and at the right and bottom ones
        {{3, 3, 128, 31}, -1, -1, {3, 3, 128, 31}},          // at the limits: stays
        {{1, 1, 126, 29}, -1, 1, {1, 2, 126, 30}},           // already past one: no further out
        {{1, 1, 126, 29}, 1, 0, {2, 1, 127, 29}},            // but back in freely
        {{-50, 0, 700, 28}, 10, 0, {-50, 0, 700, 28}},       // past both: cannot move that way
    };
    for (const auto& c : cases)
        EXPECT_EQ(nudgeBox(c.from, c.dx, c.dy, limits), c.to) << c.from.left << "," << c.from.top << " by " << c.dx
                                                              << "," << c.dy;
}

TEST(HandleAnchor, TakenFromWhereTheSideHandleStands)
{
    // The default box's handles stand at 0 (98, 92), 1 (159, 78), 2 (222, 92), 3 (159, 105).
    const auto places = handlePlaces(kDefaultBox);
    EXPECT_EQ(handleAnchor(0, places[0]), 95);
    EXPECT_EQ(handleAnchor(1, places[1]), 156);
    EXPECT_EQ(handleAnchor(2, places[2]), 95);
    EXPECT_EQ(handleAnchor(3, places[3]), 156);
    for (int corner = 4; corner < kHandleCount; ++corner)
        EXPECT_EQ(handleAnchor(corner, places[std::size_t(corner)]), std::nullopt) << corner;
    EXPECT_EQ(handleAnchor(8, places[0]), std::nullopt);
}

// Measures of the five-character caption: each character's share of the width,
// or none for the empty text; a fixed width for the text.
CaptionMeasures measuresFor(int characters, std::int32_t textWidth)
{
    return {[characters](std::int32_t width) -> std::optional<std::int32_t> {
                if (characters == 0)
                    return std::nullopt;
                return width / characters;
            },
            [textWidth] { return textWidth; }};
}

constexpr std::array<std::int32_t, 4> kDefaultAnchors{95, 156, 95, 156};

struct StepCase {
    const char* name;
    int tag;
    Box box;
    std::int32_t dx;
    std::int32_t dy;
    int characters;
    Box expected;
};

class ResizeStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ResizeStep, EdgeFromPointerSizeFromTextReCentredOnAnchor)
{
    const StepCase& c = GetParam();
    EXPECT_EQ(resizeStep(c.tag, c.box, c.dx, c.dy, measuresFor(c.characters, 130), kDefaultAnchors), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ResizeStep,
    ::testing::Values(
        // Right middle 10 px right: right 235, cs 27, bottom 80 + 27, top 95 - 13.
        StepCase{"right_middle", 2, kDefaultBox, 10, 0, 5, Box{100, 82, 235, 107}},
        // The next event at the same column settles the box at cs around the anchor.
        StepCase{"right_middle_settles", 2, Box{100, 82, 235, 107}, 0, 0, 5, Box{100, 82, 235, 109}},
        // Left middle past the right edge: cs -3, half(-3) is -1, inverted both ways.
        StepCase{"left_middle_past_right_edge", 0, kDefaultBox, 140, 0, 5, Box{240, 96, 225, 77}},
        StepCase{"left_middle_wider", 0, kDefaultBox, -25, 3, 5, Box{75, 80, 225, 110}},
        // Top and bottom middles: the width is the text's, centred on the anchor.
        StepCase{"top_middle", 1, kDefaultBox, 4, -10, 5, Box{91, 70, 230, 108}},
        StepCase{"bottom_middle", 3, kDefaultBox, -4, 5, 5, Box{91, 80, 230, 113}},
        // Corners keep the opposite corner's edges.
        StepCase{"top_left", 4, kDefaultBox, -10, 0, 5, Box{90, 81, 225, 108}},
        StepCase{"top_right", 5, kDefaultBox, 10, 7, 5, Box{100, 81, 235, 108}},
        StepCase{"bottom_right_35_left", 6, kDefaultBox, -35, 0, 5, Box{100, 80, 190, 98}},
        StepCase{"bottom_right_vertical_only", 6, kDefaultBox, 0, 12, 5, Box{100, 80, 225, 105}},
        StepCase{"bottom_left", 7, kDefaultBox, 25, 0, 5, Box{125, 80, 225, 100}},
        StepCase{"zero_width_gives_zero_height", 6, kDefaultBox, -125, 0, 5, Box{100, 80, 100, 80}},
        StepCase{"negative_width_truncates_toward_zero", 6, kDefaultBox, -132, 0, 5, Box{100, 80, 93, 79}},
        // An empty caption has no character share: the height stays as it is.
        StepCase{"empty_text_right_middle", 2, kDefaultBox, 10, 0, 0, Box{100, 80, 235, 108}},
        StepCase{"empty_text_left_middle", 0, kDefaultBox, -10, 0, 0, Box{90, 80, 225, 108}},
        StepCase{"empty_text_top_left", 4, kDefaultBox, -10, 5, 0, Box{90, 80, 225, 108}},
        StepCase{"empty_text_top_right", 5, kDefaultBox, 10, 0, 0, Box{100, 80, 235, 108}},
        StepCase{"empty_text_bottom_right", 6, kDefaultBox, 10, 0, 0, Box{100, 80, 235, 108}},
        StepCase{"empty_text_bottom_left", 7, kDefaultBox, 10, 0, 0, Box{110, 80, 225, 108}},
        StepCase{"unknown_tag_changes_nothing", 9, kDefaultBox, 10, 10, 5, kDefaultBox},
        // Far values are held at the end of the 32-bit range instead of overflowing.
        StepCase{"held_at_32_bits", 5, Box{0, 0, INT_MAX, 0}, 1, 0, 1, Box{0, INT_MIN + 1, INT_MAX, 0}},
        StepCase{"left_middle_held_at_32_bits", 0, Box{INT_MIN, 0, INT_MAX, 10}, -1, 0, 1,
                 Box{INT_MIN, 95 - INT_MAX / 2, INT_MAX, INT_MAX}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeStep, TopAndBottomMiddlesMeasureNoCharacters)
{
    int charSizeCalls = 0;
    const CaptionMeasures measures{[&](std::int32_t) -> std::optional<std::int32_t> {
                                       ++charSizeCalls;
                                       return 1;
                                   },
                                   [] { return 0; }};
    // An empty text measures 0 wide: the width shrinks to the anchor.
    EXPECT_EQ(resizeStep(1, kDefaultBox, 0, -10, measures, kDefaultAnchors), (Box{156, 70, 100, 108}));
    EXPECT_EQ(resizeStep(3, Box{156, 70, 100, 108}, 0, 0, measures, kDefaultAnchors), (Box{156, 70, 156, 108}));
    EXPECT_EQ(charSizeCalls, 0);
}

TEST(FitRightEdge, RightEdgeIsLeftPlusTextWidth)
{
    EXPECT_EQ(fitRightEdge(Box{100, 80, 190, 98}, 77), (Box{100, 80, 177, 98}));
    EXPECT_EQ(fitRightEdge(Box{240, 96, 225, 77}, 0), (Box{240, 96, 240, 77}));
}

// Every sum and difference of edges follows one rule: exact, then held in
// the 32-bit range. The right edge of a fitted text, the box's size and the
// middles of the handles agree at the extremes.
struct ExtremeCase {
    const char* name;
    Box box;
    std::int32_t textWidth;
    std::int32_t width;      // boxWidth
    std::int32_t height;     // boxHeight
    std::int32_t fitted;     // rightEdgeForText(left, textWidth)
    HandlePlace topMiddle;   // handle 1
    HandlePlace leftMiddle;  // handle 0
};

class Extremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(Extremes, OneOverflowRuleForEveryEdge)
{
    const ExtremeCase& c = GetParam();
    EXPECT_EQ(boxWidth(c.box), c.width);
    EXPECT_EQ(boxHeight(c.box), c.height);
    EXPECT_EQ(rightEdgeForText(c.box.left, c.textWidth), c.fitted);
    EXPECT_EQ(fitRightEdge(c.box, c.textWidth).right, c.fitted);
    EXPECT_EQ(handlePlace(1, c.box), c.topMiddle);
    EXPECT_EQ(handlePlace(0, c.box), c.leftMiddle);
}

constexpr std::int32_t kMax = INT_MAX;
constexpr std::int32_t kMin = INT_MIN;

INSTANTIATE_TEST_SUITE_P(
    Boxes, Extremes,
    ::testing::Values(
        ExtremeCase{"default_box", kDefaultBox, 77, 125, 28, 177, {159, 78}, {98, 92}},
        ExtremeCase{"text_past_the_right_end", Box{kMax - 10, 0, kMax, 20}, 100, 10, 20, kMax,
                    {kMax - 8, -2}, {kMax - 12, 8}},
        ExtremeCase{"widest_text_from_the_left_end", Box{kMin, 0, 0, 20}, kMax, kMax, 20, -1,
                    {kMin + kMax / 2 - 3, -2}, {kMin, 8}},
        ExtremeCase{"whole_range_wide", Box{kMin, kMin, kMax, kMax}, 0, kMax, kMax, kMin,
                    {kMin + kMax / 2 - 3, kMin}, {kMin, kMin + kMax / 2 - 2}},
        ExtremeCase{"whole_range_inverted", Box{kMax, kMax, kMin, kMin}, kMax, kMin, kMin, kMax,
                    {kMax + kMin / 2 - 3, kMax - 2}, {kMax - 2, kMax + kMin / 2 - 2}},
        ExtremeCase{"negative_halves_toward_zero", Box{0, 0, -5, -5}, 0, -5, -5, 0, {-5, -2}, {-2, -4}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
