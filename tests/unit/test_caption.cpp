/*
 * Checks the arithmetic that turns a caption box into handle positions, cursor shapes and the
 * status text. The placement cases send whole boxes through handlePlaces, while the single tests
 * take the halving, one extreme handle, the cursors and the text on their own. The position and
 * cursor tables share one handle order: left, top, right, bottom, then top-left, top-right,
 * bottom-right, bottom-left.
 */
#include "caption/box_geometry.h"
#include "tests/support/default_box.h"

#include <gtest/gtest.h>

using caption::Box;
using caption::HandlePlace;
using testing_support::kDefaultBox;

namespace {

struct PlacementCase {
    const char* name;
    Box box;
    // For the default box (100,80) (225,108) the first handle is at 100 - 2 = 98 and 80 + 14 - 2 =
    // 92, and the third starts at 225 - 3 = 222.
    std::array<HandlePlace, 8> expected;
};

class HandlePlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(HandlePlacementTest, PlacesAllEightHandles)
{
    EXPECT_EQ(caption::handlePlaces(GetParam().box), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, HandlePlacementTest,
    ::testing::Values(
        // The start-up box; width 125 halves down to 62.
        PlacementCase{"default_box",
                      kDefaultBox,
                      {{{98, 92}, {159, 78}, {222, 92}, {159, 105}, {98, 78}, {222, 78}, {222, 105}, {98, 105}}}},
        // Height -5 halves toward zero: -2.
        PlacementCase{"negative_height",
                      {10, 20, 30, 15},
                      {{{8, 16}, {17, 18}, {27, 16}, {17, 12}, {8, 18}, {27, 18}, {27, 12}, {8, 12}}}},
        // Inverted on x: width -7 halves to -3; the handles swap sides, nothing corrects it.
        PlacementCase{"inverted_width",
                      {240, 80, 233, 90},
                      {{{238, 83}, {234, 78}, {230, 83}, {234, 87}, {238, 78}, {230, 78}, {230, 87}, {238, 87}}}},
        PlacementCase{"zero_size",
                      {0, 0, 0, 0},
                      {{{-2, -2}, {-3, -2}, {-3, -2}, {-3, -3}, {-2, -2}, {-3, -2}, {-3, -3}, {-2, -3}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxGeometry, HalfTruncatesTowardZero)
{
    EXPECT_EQ(caption::half(125), 62);
    // An arithmetic right shift would give -3 here, and -1 instead of 0 for -1.
    EXPECT_EQ(caption::half(-5), -2);
    EXPECT_EQ(caption::half(-1), 0);
    EXPECT_EQ(caption::half(4), 2);
}

TEST(BoxGeometry, ExtremeEdgesAreHeldInRangeInsteadOfOverflowing)
{
    // Width and height are both 4294967295, more than a 32-bit int holds.
    const Box box{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const HandlePlace left = caption::handlePlace(0, box);
    EXPECT_EQ(left.left, INT32_MIN);  // INT32_MIN - 2, held at the end of the range
}

TEST(BoxGeometry, CursorsFollowTheHandleDirections)
{
    const Qt::CursorShape expected[] = {Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeVerCursor,
                                        Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(caption::handleCursor(i), expected[i]) << i;
}

TEST(BoxGeometry, StatusTextShowsSignedEdges)
{
    EXPECT_EQ(caption::rectPositionText(kDefaultBox), "Rect Position: (100,80) (225,108)");
    // The bottom, 77, lies above the top, 96; the edges are still printed as stored, without
    // sorting.
    EXPECT_EQ(caption::rectPositionText({-3, 96, 240, 77}), "Rect Position: (-3,96) (240,77)");
}

}  // namespace
