// The zoom arithmetic: steps, the window-to-picture mapping, the fit zoom, the
// panel's layout and the scroll that keeps a point in place.
#include "view/zoom.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using view::Zoom;

// ---- Window to picture and back ----

struct MappingCase {
    const char* name;
    // A fraction of window pixels to picture pixels: {3, 1} shows each picture pixel three wide,
    // {1, 3} shows three in one.
    Zoom zoom;
    // Window pixel -> the picture pixel under it.
    std::vector<std::pair<int, int>> toPicture;
    // Picture pixel -> first window pixel of it, window pixel in its middle.
    std::vector<std::tuple<int, int, int>> toWindow;
};

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, WindowPixelsMapToThePicturePixelUnderThem)
{
    for (const auto& [window, picture] : GetParam().toPicture) {
        // The result is window * den / num rounded down. At 3 the window pixel 299 gives 99; at
        // 1/3 the pixel 33 gives 99.
        EXPECT_EQ(view::toPicture(window, GetParam().zoom), picture) << "window " << window;
        // The point version maps x and y each on its own. The y is the negated pixel, so a mix-up
        // of the two axes shows.
        EXPECT_EQ(view::toPicture(QPoint(window, -window), GetParam().zoom), QPoint(picture, int(view::toPicture(-window, GetParam().zoom))));
    }
}

TEST_P(Mapping, PicturePixelsMapToTheirWindowPixels)
{
    for (const auto& [picture, edge, middle] : GetParam().toWindow) {
        // The first window pixel is picture * num / den rounded up: at 1/3, picture pixel 4 gives
        // 4/3, so 2.
        EXPECT_EQ(view::windowEdge(picture, GetParam().zoom), edge) << "picture " << picture;
        // When enlarging, this is the edge plus half of num - 1, so at 8 picture pixel 1 starts at
        // 8 and has its middle at 11. When shrinking, it is the window pixel that holds the
        // picture pixel: at 1/3, pixel 4 lies in window pixel 1.
        EXPECT_EQ(view::windowPixel(picture, GetParam().zoom), middle) << "picture " << picture;
    }
}

TEST_P(Mapping, WindowPixelOfAPicturePixelShowsThatPixel)
{
    const Zoom zoom = GetParam().zoom;
    // The range crosses zero because rounding toward zero would go wrong only for negative pixels.
    for (int p = -50; p <= 50; ++p) {
        const std::int64_t w = view::windowPixel(p, zoom);
        // Several picture pixels share a window pixel here, and toPicture gives just the first of
        // them. At 1/3, p = 4 gives w = 1, whose share starts at 3, while the next one starts at
        // 6.
        if (zoom.shrinks()) {
            // The window pixel's share of the picture holds p.
            EXPECT_LE(view::toPicture(w, zoom), p);
            EXPECT_GT(view::toPicture(w + 1, zoom), p);
        } else {
            // At actual size or larger, each window pixel shows a single picture pixel, so the way
            // back is exact.
            EXPECT_EQ(view::toPicture(w, zoom), p);
        }
    }
}

// The negative entries stand for points left of or above the picture. At 1/3, window pixel -1 must
// give -3 and picture pixel -1 must give -1, not 0, or the mapping would be uneven around the
// edge.
INSTANTIATE_TEST_SUITE_P(
    Zooms, Mapping,
    ::testing::Values(
        // A picture 100 wide is 7 window pixels wide at 1/16; the last shows 96..99.
        MappingCase{"one_sixteenth",
                    {1, 16},
                    {{0, 0}, {1, 16}, {5, 80}, {6, 96}, {7, 112}, {-1, -16}, {-2, -32}},
                    {{0, 0, 0}, {15, 1, 0}, {16, 1, 1}, {17, 2, 1}, {99, 7, 6}, {-1, 0, -1}, {-16, -1, -1}, {-17, -1, -2}}},
        // 100 wide is 34 at 1/3; window pixel 33 shows picture pixel 99.
        MappingCase{"one_third",
                    {1, 3},
                    {{0, 0}, {1, 3}, {2, 6}, {33, 99}, {34, 102}, {-1, -3}, {-2, -6}},
                    {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 1}, {4, 2, 1}, {99, 33, 33}, {-1, 0, -1}, {-3, -1, -1}, {-4, -1, -2}}},
        MappingCase{"actual_size",
                    {1, 1},
                    {{0, 0}, {57, 57}, {99, 99}, {100, 100}, {-1, -1}, {-20, -20}},
                    {{0, 0, 0}, {57, 57, 57}, {99, 99, 99}, {-1, -1, -1}}},
        // Each picture pixel is three window pixels; the middle one is its centre.
        MappingCase{"three",
                    {3, 1},
                    {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {299, 99}, {300, 100}, {-1, -1}, {-3, -1}, {-4, -2}},
                    {{0, 0, 1}, {1, 3, 4}, {99, 297, 298}, {-1, -3, -2}}},
        MappingCase{"eight",
                    {8, 1},
                    {{0, 0}, {7, 0}, {8, 1}, {799, 99}, {800, 100}, {-1, -1}, {-8, -1}, {-9, -2}},
                    {{0, 0, 3}, {1, 8, 11}, {99, 792, 795}, {-1, -8, -5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewMapping, FloorAndCeilingDivisionRoundTowardMinusAndPlusInfinity)
{
    EXPECT_EQ(view::floorDiv(7, 2), 3);
    // The / of C++ cuts toward zero and would give -3 here; -8 divides evenly and must not be
    // lowered further.
    EXPECT_EQ(view::floorDiv(-7, 2), -4);
    EXPECT_EQ(view::floorDiv(-8, 2), -4);
    EXPECT_EQ(view::ceilDiv(7, 2), 4);
    EXPECT_EQ(view::ceilDiv(-7, 2), -3);
}

TEST(ViewMapping, WindowRectCoversEveryWindowPixelThatShowsThePictureRect)
{
    struct Case {
        Zoom zoom;
        QRect picture;
        QRect window;
    };
    for (const Case& c : std::vector<Case>{
             {{1, 1}, QRect(10, 20, 30, 40), QRect(10, 20, 30, 40)},
             {{3, 1}, QRect(10, 20, 30, 40), QRect(30, 60, 90, 120)},
             {{1, 3}, QRect(10, 20, 30, 40), QRect(3, 6, 11, 14)},  // 10..39 -> 3..13, 20..59 -> 6..19
             {{1, 16}, QRect(-20, 0, 4, 1), QRect(-2, 0, 1, 1)},
         }) {
        // The first and the last picture pixel are each rounded down to their window pixel. At
        // 1/16, x from -20 to -17 has both ends in window pixel -2, so the width is 1.
        EXPECT_EQ(view::windowRectCovering(c.picture, c.zoom), c.window) << c.zoom.num << "/" << c.zoom.den;
    }
    // A default QRect has no pixels, so none are covered.
    EXPECT_TRUE(view::windowRectCovering(QRect(), {1, 3}).isEmpty());
}

TEST(ViewMapping, PictureRectUnderAWindowRectIsItsShareOfThePicture)
{
    // Window pixels 3..13 hold picture pixels 9..41, a width of 33. That is more than the 30 which
    // led to this window rectangle in the test above, since whole window pixels are counted.
    EXPECT_EQ(view::pictureRectUnder(QRect(3, 6, 11, 14), {1, 3}), QRect(9, 18, 33, 42));
    EXPECT_EQ(view::pictureRectUnder(QRect(30, 60, 90, 120), {3, 1}), QRect(10, 20, 30, 40));
    // Window pixel 31 is one of the three, 30 to 32, that show picture pixel 10.
    EXPECT_EQ(view::pictureRectUnder(QRect(31, 0, 1, 1), {3, 1}), QRect(10, 0, 1, 1));
    // At 2/3 the window pixel after these two starts at picture pixel 3, so the two together cover
    // 0..2.
    EXPECT_EQ(view::pictureRectUnder(QRect(0, 0, 2, 2), {2, 3}), QRect(0, 0, 3, 3));
}

TEST(ViewMapping, ScaledSizeRoundsUpAndKeepsAPixel)
{
    EXPECT_EQ(view::scaledSize(QSize(6000, 4000), {1, 16}), QSize(375, 250));
    // 100 / 3 is 33.3; rounded down, the last picture pixel would have no window pixel to stand
    // in.
    EXPECT_EQ(view::scaledSize(QSize(100, 100), {1, 3}), QSize(34, 34));
    EXPECT_EQ(view::scaledSize(QSize(690, 404), {8, 1}), QSize(5520, 3232));
    // One pixel of height at 1/16 still gives one pixel, so a very flat picture doesn't vanish.
    EXPECT_EQ(view::scaledSize(QSize(1000000, 1), {1, 16}), QSize(62500, 1));
    // A default QSize is -1 by -1; the result is zero, not a negative size.
    EXPECT_EQ(view::scaledSize(QSize(), {1, 16}), QSize(0, 0));
}

// ---- Steps ----

TEST(ZoomSteps, AreTheFifteenStepsInOrder)
{
    const std::vector<double> expected{1 / 16.0, 1 / 12.0, 1 / 8.0, 1 / 6.0, 1 / 4.0, 1 / 3.0, 1 / 2.0, 2 / 3.0,
                                       1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
    // Fatal, as the loop reads both lists by the same index.
    ASSERT_EQ(view::zoomSteps().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(view::zoomSteps()[i].value(), expected[i]) << i;
}

TEST(ZoomSteps, InAndOutGoToTheNeighbouringStepAndStopAtTheEnds)
{
    struct Case {
        Zoom from;
        Zoom in;
        Zoom out;
    };
    for (const Case& c : std::vector<Case>{
             {{1, 1}, {3, 2}, {2, 3}},
             {{2, 3}, {1, 1}, {1, 2}},
             {{1, 16}, {1, 12}, {1, 16}},
             {{8, 1}, {8, 1}, {6, 1}},
             // A fitted zoom between two steps goes to either of them.
             {{343, 3000}, {1, 8}, {1, 12}},
             {{5, 7}, {1, 1}, {2, 3}},
         }) {
        // At either end the step is its own neighbour: from 1/16 out stays at 1/16. A zoom off the
        // list takes the nearest step on that side: 343/3000 is about 0.114, between 1/12 (0.083)
        // and 1/8 (0.125).
        EXPECT_EQ(view::zoomIn(c.from), c.in) << c.from.num << "/" << c.from.den;
        EXPECT_EQ(view::zoomOut(c.from), c.out) << c.from.num << "/" << c.from.den;
    }
}

TEST(ZoomSteps, StatusTextIsThePercentage)
{
    EXPECT_EQ(view::zoomText({1, 4}), "25%");
    EXPECT_EQ(view::zoomText({1, 1}), "100%");
    EXPECT_EQ(view::zoomText({8, 1}), "800%");
    // From 10% upwards the text is rounded to a whole number, so 66.7 becomes 67.
    EXPECT_EQ(view::zoomText({2, 3}), "67%");
    EXPECT_EQ(view::zoomText({1, 3}), "33%");
    // Below 10% one decimal is kept: 6.25 becomes 6.3. At 10% itself it is already dropped.
    EXPECT_EQ(view::zoomText({1, 16}), "6.3%");
    EXPECT_EQ(view::zoomText({1, 12}), "8.3%");
    EXPECT_EQ(view::zoomText({1, 10}), "10%");
}

TEST(ZoomSteps, FractionsCompareByValue)
{
    // Equality goes by value, so this holds whether or not makeZoom reduces the fraction.
    EXPECT_EQ(view::makeZoom(686, 6000), (Zoom{343, 3000}));
    EXPECT_EQ((Zoom{2, 4}), (Zoom{1, 2}));
    EXPECT_LT((Zoom{1, 3}), (Zoom{1, 2}));
    // A zero numerator would give a picture without size; it becomes actual size instead.
    EXPECT_EQ(view::makeZoom(0, 5), (Zoom{1, 1}));
}

// ---- Fitting and layout ----

TEST(FitZoom, ShrinksTheLongerSideToTheAreaAndNeverEnlarges)
{
    // The smaller of the two ratios wins: 686 / 6000 is 0.114 and 370 / 4000 is 0.0925, so the
    // height decides and the width comes to 555.
    EXPECT_EQ(view::fitZoom(QSize(6000, 4000), QSize(686, 370)), (Zoom{370, 4000}));
    EXPECT_EQ(view::scaledSize(QSize(6000, 4000), view::fitZoom(QSize(6000, 4000), QSize(686, 370))), QSize(555, 370));
    // Here the width decides: 686 / 3000 is 0.229, against 0.37 for the height.
    EXPECT_EQ(view::fitZoom(QSize(3000, 1000), QSize(686, 370)), (Zoom{686, 3000}));
    // Both ratios are above 1, and the result is held at 1.
    EXPECT_EQ(view::fitZoom(QSize(400, 300), QSize(686, 370)), (Zoom{1, 1}));
    EXPECT_EQ(view::fitZoom(QSize(686, 370), QSize(686, 370)), (Zoom{1, 1}));
    // An empty picture has no ratio to take, so it gets actual size.
    EXPECT_EQ(view::fitZoom(QSize(), QSize(686, 370)), (Zoom{1, 1}));
}

TEST(ViewLayout, SmallerPictureStandsInTheMiddleWithoutBars)
{
    // The arguments after the zoom are the area, the thickness of a scroll bar and the scroll
    // asked for.
    const view::Layout layout = view::layoutView(QSize(6000, 4000), {370, 4000}, QRect(1, 1, 686, 370), 16, QPoint(50, 50));
    EXPECT_FALSE(layout.horizontalBar);
    EXPECT_FALSE(layout.verticalBar);
    EXPECT_EQ(layout.viewport, QRect(1, 1, 686, 370));
    EXPECT_EQ(layout.scaled, QSize(555, 370));
    // Half of the spare width, (686 - 555) / 2 = 65 rounded down, added to the area's left edge at
    // 1. The height fills the area, so y is just its top.
    EXPECT_EQ(layout.origin, QPoint(1 + 65, 1));
    // With nothing hidden there is no range to scroll in, so the asked-for 50 is dropped.
    EXPECT_EQ(layout.scroll, QPoint(0, 0));
}

TEST(ViewLayout, LargerPictureGetsBarsAndIsScrolledWithinTheRange)
{
    // 690 x 404 at 2 is 1380 x 808: both bars.
    view::Layout layout = view::layoutView(QSize(690, 404), {2, 1}, QRect(1, 1, 686, 370), 16, QPoint(100, 5000));
    EXPECT_TRUE(layout.horizontalBar);
    EXPECT_TRUE(layout.verticalBar);
    // Each bar takes 16 from the other direction: 686 - 16 = 670 and 370 - 16 = 354.
    EXPECT_EQ(layout.viewport, QRect(1, 1, 670, 354));
    EXPECT_EQ(layout.maxScroll, QPoint(1380 - 670, 808 - 354));
    // The 100 lies within the range of 710 and is kept; 5000 is cut to the largest scroll, 454.
    EXPECT_EQ(layout.scroll, QPoint(100, 808 - 354));
    // The origin is where the picture's corner falls, so it is the area's corner less the scroll
    // and may lie outside the area.
    EXPECT_EQ(layout.origin, QPoint(1 - 100, 1 - (808 - 354)));

    // Only wider than the area: a horizontal bar, centred vertically in what is left.
    layout = view::layoutView(QSize(1000, 100), {1, 1}, QRect(0, 0, 500, 300), 16, QPoint(-7, 0));
    EXPECT_TRUE(layout.horizontalBar);
    EXPECT_FALSE(layout.verticalBar);
    // A negative scroll is raised to zero.
    EXPECT_EQ(layout.scroll, QPoint(0, 0));
    // The horizontal bar leaves 300 - 16 = 284 of the height, and the picture is centred in that.
    EXPECT_EQ(layout.origin, QPoint(0, (284 - 100) / 2));

    // Just fits the height until the horizontal bar takes its room: then both.
    layout = view::layoutView(QSize(1000, 290), {1, 1}, QRect(0, 0, 500, 300), 16, QPoint());
    EXPECT_TRUE(layout.horizontalBar);
    // 290 fits into 300 but not into the 284 left under the horizontal bar, so the need for bars
    // has to be looked at again after the first one is added.
    EXPECT_TRUE(layout.verticalBar);
}

TEST(ScrollKeeping, PicturePointUnderTheAnchorStaysUnderIt)
{
    struct Case {
        Zoom from;
        Zoom to;
        QPoint origin;
        QPoint anchor;
    };
    const QRect area(1, 1, 686, 370);
    const QSize picture(6000, 4000);
    for (const Case& c : std::vector<Case>{
             {{1, 1}, {3, 2}, QPoint(1, 1), QPoint(300, 200)},
             {{1, 1}, {2, 1}, QPoint(-399, -99), QPoint(100, 100)},
             {{2, 1}, {3, 1}, QPoint(-5000, -3000), QPoint(686, 370)},
             {{1, 2}, {2, 3}, QPoint(-100, -200), QPoint(20, 300)},
             {{3, 1}, {2, 1}, QPoint(-9000, -6000), QPoint(343, 185)},
         }) {
        // The anchor less the origin is the position within the scaled picture. In the second case
        // that is (100 + 399, 100 + 99), picture pixel (499, 199) at actual size.
        const QPoint under = view::toPicture(c.anchor - c.origin, c.from);
        const QPoint scroll = view::scrollKeeping(c.anchor, c.origin, c.from, c.to, area.topLeft());
        const view::Layout after = view::layoutView(picture, c.to, area, 16, scroll);
        // layoutView limits the scroll to its range. If it had to change it here, the point would
        // move for that reason and the check below would say nothing about scrollKeeping.
        ASSERT_EQ(after.scroll, scroll) << "the kept point needs no clamping in these cases";
        EXPECT_EQ(view::toPicture(c.anchor - after.origin, c.to), under)
            << c.from.num << "/" << c.from.den << " -> " << c.to.num << "/" << c.to.den;
    }
}

TEST(ScrollKeeping, ShrinkingKeepsThePointWithinAWindowPixel)
{
    // From 1 to 1/3 a window pixel holds three picture pixels: the point stays among them.
    const QRect area(1, 1, 686, 370);
    const QPoint origin(-2999, -1999);
    const QPoint anchor(300, 200);
    // The point is (300 + 2999, 200 + 1999), picture pixel (3299, 2199).
    const QPoint under = view::toPicture(anchor - origin, {1, 1});
    const QPoint scroll = view::scrollKeeping(anchor, origin, {1, 1}, {1, 3}, area.topLeft());
    const view::Layout after = view::layoutView(QSize(6000, 4000), {1, 3}, area, 16, scroll);
    // An exact match would ask too much, as toPicture gives only the first pixel of a share. The
    // window pixel that holds 3299 covers 3297..3299, so the test asks whether the point is among
    // those under the anchor.
    const QRect share = view::pictureRectUnder(QRect(anchor - after.origin, QSize(1, 1)), {1, 3});
    EXPECT_TRUE(share.contains(under)) << share.x() << "," << share.y();
}

}  // namespace
