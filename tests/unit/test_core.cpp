// The pictures and the drawing on them that need no window: bitmaps and
// their copies, the canvas, fonts, code pages, scaling for the screen.
#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/codepage.h"
#include "core/exception.h"
#include "core/large_buffer.h"
#include "core/log_font.h"
#include "core/outline.h"
#include "core/picture_scaling.h"

#include <QFontMetrics>
#include <QPoint>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// One string and the number of characters it should count as. A sequence cut off at the end counts
// as one character, and so does each stray byte.
struct CountCase {
    const char* name;
    std::string bytes;
    CodePage codePage;
    int expected;
};

class CharCountTest : public ::testing::TestWithParam<CountCase> {};

// A Big5 lead byte takes the next byte with it, whatever that is: 81 41 42 counts as 2. 80 is no
// lead byte, so 80 41 is 2 as well. In UTF-8 the cut pair E5 B8 after "A" counts once, giving 2,
// while two stray 80 bytes count separately.
TEST_P(CharCountTest, CountsWholeCharacters)
{
    EXPECT_EQ(charCount(GetParam().bytes, GetParam().codePage), GetParam().expected);
}

// "布拉格風景" in Big5 and in UTF-8, and cut or stray bytes at the ends.
INSTANTIATE_TEST_SUITE_P(
    ByteTables, CharCountTest,
    ::testing::Values(
        CountCase{"big5_caption", "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA", CodePage::Big5, 5},
        CountCase{"big5_ascii", "Wg", CodePage::Big5, 2},
        CountCase{"big5_cut_lead_at_end", "A\xA5", CodePage::Big5, 2},
        CountCase{"big5_trail_not_read", "\x81\x41\x42", CodePage::Big5, 2},
        CountCase{"big5_empty", "", CodePage::Big5, 0},
        CountCase{"big5_lead_0xFE", "\xFE\x40", CodePage::Big5, 1},
        CountCase{"big5_0x80_is_single", "\x80\x41", CodePage::Big5, 2},
        CountCase{"utf8_caption", "\xE5\xB8\x83\xE6\x8B\x89\xE6\xA0\xBC\xE9\xA2\xA8\xE6\x99\xAF", CodePage::Utf8, 5},
        CountCase{"utf8_ascii", "Wg", CodePage::Utf8, 2},
        CountCase{"utf8_cut_at_end", "A\xE5\xB8", CodePage::Utf8, 2},
        CountCase{"utf8_four_bytes", "\xF0\x9F\x98\x80x", CodePage::Utf8, 2},
        CountCase{"utf8_stray_continuation", "\x80\x80", CodePage::Utf8, 2},
        CountCase{"utf8_two_bytes", "\xC3\xA9", CodePage::Utf8, 1},
        CountCase{"utf8_empty", "", CodePage::Utf8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, ChosenFromTheLocaleCodeset)
{
    EXPECT_EQ(codePageForCodeset("BIG5"), CodePage::Big5);
    EXPECT_EQ(codePageForCodeset("Big5-HKSCS"), CodePage::Big5);
    EXPECT_EQ(codePageForCodeset("UTF-8"), CodePage::Utf8);
    // This is the name the plain C locale reports for ASCII. It is neither Big5 nor UTF-8, so it
    // shows the fallback.
    EXPECT_EQ(codePageForCodeset("ANSI_X3.4-1968"), CodePage::Utf8);
}

// In the emoji line the literal is split before "b" because b is a hex digit and would otherwise
// be read as part of the \x80 escape.
TEST(CodePage, ConvertsToBig5AndReplacesWhatBig5CannotHold)
{
    // Five characters of three bytes each in UTF-8, which become five pairs in Big5.
    const std::string caption = "\xE5\xB8\x83\xE6\x8B\x89\xE6\xA0\xBC\xE9\xA2\xA8\xE6\x99\xAF";
    EXPECT_EQ(toCodePage(caption, CodePage::Big5), "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA");
    // An emoji is not in Big5: one '?' for the whole character.
    EXPECT_EQ(toCodePage("a\xF0\x9F\x98\x80" "b", CodePage::Big5), "a?b");
    EXPECT_EQ(toCodePage(caption, CodePage::Utf8), caption);
}

}  // namespace

namespace {

// A 12 x 10 grey picture: every pixel a frame must not touch stays grey.
constexpr Rgb kGrey = makeRgb(90, 90, 90);

// Grey differs from the black of a new bitmap, so a pixel cleared by mistake shows up as well as
// one drawn over.
Bitmap greyPicture(PixelFormat format = PixelFormat::Bgr24)
{
    Palette palette;
    // The order matters to the palette test below: grey is entry 0 and red entry 1. Other formats
    // get an empty palette.
    if (isIndexed(format))
        palette = {kGrey, makeRgb(255, 0, 0), makeRgb(255, 255, 255), 0};
    Bitmap bitmap(12, 10, format, palette);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.setPixel(x, y, kGrey);
    return bitmap;
}

// The outline path of Rectangle(l, t, r, b), clockwise from the top-left corner.
std::vector<QPoint> outlinePath(int l, int t, int r, int b)
{
    // Each side starts one pixel past the end of the one before, so no corner is listed twice. For
    // (1, 1, 11, 9) the sides give 10 + 7 + 9 + 6 = 32 pixels.
    std::vector<QPoint> path;
    for (int x = l; x <= r - 1; ++x)
        path.emplace_back(x, t);
    for (int y = t + 1; y <= b - 1; ++y)
        path.emplace_back(r - 1, y);
    for (int x = r - 2; x >= l; --x)
        path.emplace_back(x, b - 1);
    for (int y = b - 2; y >= t + 1; --y)
        path.emplace_back(l, y);
    return path;
}

// The right and bottom edges are not part of the box, so Rectangle(2, 1, 9, 7) has its last column
// at 8 and its last row at 6.
TEST(Canvas, SolidRectangleDrawsOnlyTheOutlineWithRightAndBottomExcluded)
{
    Bitmap bitmap = greyPicture();
    Canvas canvas(&bitmap);
    canvas.pen.color = clRed;
    canvas.brush.style = BrushStyle::Clear;
    canvas.Rectangle(2, 1, 9, 7);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            // Worked out from the coordinates rather than with outlinePath(), so this test does
            // not lean on the helper that the next one uses.
            const bool onOutline = ((x == 2 || x == 8) && y >= 1 && y <= 6) || ((y == 1 || y == 6) && x >= 2 && x <= 8);
            EXPECT_EQ(bitmap.pixel(x, y), onOutline ? makeRgb(255, 0, 0) : kGrey) << x << "," << y;
        }
}

// The dotted pen must leave its gaps untouched instead of filling them with the brush, or the red
// of the first pass would not show between the white dots.
TEST(Canvas, TwoPassFrameAlternatesWhiteDotsWithTheRedBelow)
{
    Bitmap bitmap = greyPicture();
    Canvas canvas(&bitmap);
    canvas.brush.style = BrushStyle::Clear;
    canvas.pen.color = clRed;
    canvas.Rectangle(1, 1, 11, 9);
    canvas.pen.style = PenStyle::Dot;
    canvas.pen.color = clWhite;
    canvas.Rectangle(1, 1, 11, 9);

    // The path must start at the same corner and run the same way as the canvas, since the colour
    // depends on the position along it. Even places are white, and with 32 pixels the pattern also
    // closes without two equal neighbours.
    const auto path = outlinePath(1, 1, 11, 9);
    for (std::size_t i = 0; i < path.size(); ++i)
        EXPECT_EQ(bitmap.pixel(path[i].x(), path[i].y()), i % 2 == 0 ? makeRgb(255, 255, 255) : makeRgb(255, 0, 0))
            << "outline pixel " << i;
    for (int y = 2; y <= 7; ++y)
        for (int x = 2; x <= 9; ++x)
            EXPECT_EQ(bitmap.pixel(x, y), kGrey) << "inside " << x << "," << y;
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(bitmap.pixel(x, 0), kGrey) << "outside " << x;
}

struct ClipCase {
    const char* name;
    int left, top, right, bottom;
};

// The small picture clips the box and the large one holds it whole, so the large one serves as the
// expected result and no pixel list has to be written down.
class RectangleClipTest : public ::testing::TestWithParam<ClipCase> {};

// Boxes partly or wholly outside the picture, inverted or empty: clipped, never a crash,
// and the visible part is exactly what a large enough picture would show.
TEST_P(RectangleClipTest, MatchesTheSameRectangleOnALargerPicture)
{
    const ClipCase& c = GetParam();
    Bitmap small = greyPicture();
    Canvas smallCanvas(&small);
    smallCanvas.brush.style = BrushStyle::Clear;
    // Dots make the phase visible: drawing that started the pattern anew at the picture's edge,
    // rather than at the box's corner, would differ from the large picture.
    smallCanvas.pen.style = PenStyle::Dot;
    smallCanvas.Rectangle(c.left, c.top, c.right, c.bottom);

    // The same rectangle shifted onto a picture big enough to hold all of it.
    constexpr int kShift = 100;
    // The shift of 100 on all sides gives 212 x 210 pixels. The farthest boxes still fit: -5
    // becomes 95 and 60 becomes 160.
    Bitmap large(12 + 2 * kShift, 10 + 2 * kShift, PixelFormat::Bgr24);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, kGrey);
    Canvas largeCanvas(&large);
    largeCanvas.brush.style = BrushStyle::Clear;
    largeCanvas.pen.style = PenStyle::Dot;
    largeCanvas.Rectangle(c.left + kShift, c.top + kShift, c.right + kShift, c.bottom + kShift);

    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            EXPECT_EQ(small.pixel(x, y), large.pixel(x + kShift, y + kShift)) << x << "," << y;
}

// In around_the_picture the outline runs through column -1, column 12, row -1 and row 10, each
// just outside the 12 x 10 pixels, so nothing of it may show.
INSTANTIATE_TEST_SUITE_P(
    Boxes, RectangleClipTest,
    ::testing::Values(ClipCase{"inside", 2, 2, 9, 8}, ClipCase{"left_and_top_outside", -5, -3, 6, 5},
                      ClipCase{"right_and_bottom_outside", 5, 4, 40, 30}, ClipCase{"wholly_outside", 30, 30, 60, 50},
                      ClipCase{"inverted", 9, 8, 2, 2}, ClipCase{"one_pixel_wide", 4, 1, 5, 9},
                      ClipCase{"empty", 4, 4, 4, 9}, ClipCase{"around_the_picture", -1, -1, 13, 11}),
    [](const auto& info) { return std::string(info.param.name); });

// The box is 4,000,000,000 wide, more than an int holds, so its size cannot be worked out in int.
// The picture lies far inside it and must stay grey.
TEST(Canvas, FarAwayCoordinatesDoNotOverflow)
{
    Bitmap bitmap = greyPicture();
    Canvas canvas(&bitmap);
    canvas.brush.style = BrushStyle::Clear;
    canvas.Rectangle(-2'000'000'000, -2'000'000'000, 2'000'000'000, 2'000'000'000);
    canvas.Draw(2'000'000'000, 5, greyPicture());
    canvas.TextOut(2'000'000'000, -2'000'000'000, "x");
    EXPECT_EQ(bitmap.pixel(5, 5), kGrey);
}

// ---- The edges in order and the outline walk, shared by the canvas and the picture control ----

constexpr int kMin = std::numeric_limits<int>::min();
// The two limits are 4,294,967,295 apart, which does not fit an int, so code that subtracts edges
// to order them would go wrong on the whole_range_inverted case.
constexpr int kMax = std::numeric_limits<int>::max();

// An expected nullopt stands for a rectangle without an inside, that is, with equal left and right
// or equal top and bottom.
struct EdgesCase {
    const char* name;
    Edges given;
    std::optional<Edges> expected;
};

class NormalisedEdgesTest : public ::testing::TestWithParam<EdgesCase> {};

TEST_P(NormalisedEdgesTest, OrdersTheEdgesAndHasNoneWithoutAnInside)
{
    EXPECT_EQ(normalisedEdges(GetParam().given), GetParam().expected);
}

// Right and bottom are exclusive here, so {-3, -4, -2, -3} is one pixel and not four. Swapped
// edges are put in order before the inside is judged, which is why inverted boxes still give a
// result.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, NormalisedEdgesTest,
    ::testing::Values(EdgesCase{"in_order", {1, 2, 5, 7}, Edges{1, 2, 5, 7}},
                      EdgesCase{"left_and_right_swapped", {5, 2, 1, 7}, Edges{1, 2, 5, 7}},
                      EdgesCase{"top_and_bottom_swapped", {1, 7, 5, 2}, Edges{1, 2, 5, 7}},
                      EdgesCase{"both_swapped", {5, 7, 1, 2}, Edges{1, 2, 5, 7}},
                      EdgesCase{"one_pixel", {-3, -4, -2, -3}, Edges{-3, -4, -2, -3}},
                      EdgesCase{"no_width", {3, 2, 3, 9}, std::nullopt},
                      EdgesCase{"no_height", {1, 4, 6, 4}, std::nullopt},
                      EdgesCase{"nothing", {0, 0, 0, 0}, std::nullopt},
                      EdgesCase{"whole_range_inverted", {kMax, kMax, kMin, kMin}, Edges{kMin, kMin, kMax, kMax}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both corners are pixels of the outline, unlike the exclusive right and bottom of Edges. A run's
// index is the number of outline pixels before it.
struct RunsCase {
    const char* name;
    QPoint first;
    QPoint last;
    std::vector<OutlineRun> expected;
};

class OutlineRunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(OutlineRunsTest, WalkEachPixelOnceClockwiseFromTheTopLeft)
{
    const RunsCase& c = GetParam();
    const std::vector<OutlineRun> runs = outlineRuns(c.first, c.last);
    // Stops on a different count, because the loop reads both lists at the same index.
    ASSERT_EQ(runs.size(), c.expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].from, c.expected[i].from) << "run " << i;
        EXPECT_EQ(runs[i].to, c.expected[i].to) << "run " << i;
        EXPECT_EQ(runs[i].index, c.expected[i].index) << "run " << i;
    }
}

// For three_by_three the top run has 3 pixels and the right, bottom and left runs have 2, 2 and 1,
// so they start at 0, 3, 5 and 7. A single row or column has no way back, or its pixels would be
// walked twice. In far_apart the second run starts at 4,000,000,001, so the index must be wider
// than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, OutlineRunsTest,
    ::testing::Values(
        RunsCase{"one_pixel", {2, 3}, {2, 3}, {{{2, 3}, {2, 3}, 0}}},
        RunsCase{"one_row", {1, 1}, {4, 1}, {{{1, 1}, {4, 1}, 0}}},
        RunsCase{"one_column", {1, 1}, {1, 4}, {{{1, 1}, {1, 1}, 0}, {{1, 2}, {1, 4}, 1}}},
        RunsCase{"two_by_two", {0, 0}, {1, 1}, {{{0, 0}, {1, 0}, 0}, {{1, 1}, {1, 1}, 2}, {{0, 1}, {0, 1}, 3}}},
        RunsCase{"three_by_three",
                 {0, 0},
                 {2, 2},
                 {{{0, 0}, {2, 0}, 0}, {{2, 1}, {2, 2}, 3}, {{1, 2}, {0, 2}, 5}, {{0, 1}, {0, 1}, 7}}},
        RunsCase{"negative_places",
                 {-5, -4},
                 {-2, -1},
                 {{{-5, -4}, {-2, -4}, 0}, {{-2, -3}, {-2, -1}, 4}, {{-3, -1}, {-5, -1}, 7}, {{-5, -2}, {-5, -3}, 10}}},
        RunsCase{"far_apart",
                 {-2'000'000'000, -2'000'000'000},
                 {2'000'000'000, 2'000'000'000},
                 {{{-2'000'000'000, -2'000'000'000}, {2'000'000'000, -2'000'000'000}, 0},
                  {{2'000'000'000, -1'999'999'999}, {2'000'000'000, 2'000'000'000}, 4'000'000'001},
                  {{1'999'999'999, 2'000'000'000}, {-2'000'000'000, 2'000'000'000}, 8'000'000'001},
                  {{-2'000'000'000, 1'999'999'999}, {-2'000'000'000, -1'999'999'999}, 12'000'000'001}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineRuns, LengthsAddUpToThePerimeter)
{
    // The general formula counts the four corners twice and takes them off again: a 7 x 5 box has
    // 2 * 12 - 4 = 20 pixels. It does not hold for one pixel or one row, so those give their own
    // numbers.
    for (const auto& [first, last, perimeter] : {std::tuple{QPoint(0, 0), QPoint(0, 0), 1LL},
                                                 std::tuple{QPoint(0, 0), QPoint(6, 0), 7LL},
                                                 std::tuple{QPoint(0, 0), QPoint(6, 4), 2LL * (7 + 5) - 4}}) {
        long long total = 0;
        for (const OutlineRun& run : outlineRuns(first, last)) {
            // The dotted pen needs this: the index has to equal the lengths of all runs before it,
            // or the pattern would jump at a corner.
            EXPECT_EQ(run.index, total);
            total += run.length();
        }
        EXPECT_EQ(total, perimeter);
    }
}

TEST(Canvas, DrawsOnPalettedPicturesWithTheNearestEntry)
{
    Bitmap bitmap = greyPicture(PixelFormat::Indexed4);
    Canvas canvas(&bitmap);
    canvas.brush.style = BrushStyle::Clear;
    canvas.pen.color = 0x0000F0;  // nearly red
    canvas.Rectangle(0, 0, 3, 3);
    // The pen's colour is not in the palette, so the closest entry, the red at index 1, is stored.
    // The middle of the 3 x 3 box keeps index 0, the grey.
    EXPECT_EQ(bitmap.paletteIndexAt(0, 0), 1);
    EXPECT_EQ(bitmap.paletteIndexAt(1, 1), 0);
}

TEST(Canvas, DrawCopiesEveryPixelAndConvertsFormats)
{
    const Bitmap source = greyPicture(PixelFormat::Indexed8);
    Bitmap target(12, 10, PixelFormat::Bgr24);
    Canvas canvas(&target);
    canvas.Draw(0, 0, source);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(target.pixel(x, y), kGrey);
    // A limited copy touches only its area.
    Bitmap other(12, 10, PixelFormat::Bgr24);
    Canvas otherCanvas(&other);
    // The area covers columns 3 and 4, so column 5 is the first one outside and keeps the black of
    // a new bitmap.
    otherCanvas.Draw(0, 0, source, QRect(3, 3, 2, 2));
    EXPECT_EQ(other.pixel(3, 3), kGrey);
    EXPECT_EQ(other.pixel(5, 3), 0u);
}

TEST(Canvas, TextSitsInItsCellFromTheTopLeftCorner)
{
    Bitmap bitmap(200, 60, PixelFormat::Bgr24);
    Canvas canvas(&bitmap);
    LogFont font;
    font.height = 28;
    font.faceName = "DejaVu Sans";
    canvas.setFont(font);
    canvas.setTextColor(clWhite);
    canvas.TextOut(10, 20, "Wg");
    EXPECT_EQ(canvas.TextHeight(), 28);

    // The starting values lie outside the picture. If no ink was drawn, top stays at 1000 and the
    // checks below fail instead of passing unnoticed.
    int top = 1000, bottom = -1, left = 1000;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.pixel(x, y) != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
    // Ink stays inside the cell rows 20..47 and starts near x = 10.
    EXPECT_GE(top, 20);
    // With a cell of 28 pixels from row 20, row 47 is the last one inside it.
    EXPECT_LE(bottom, 47);
    EXPECT_LE(top, 26);
    EXPECT_NEAR(left, 10, 3);
    // Measured with the canvas's own font, so it holds whichever face the system supplies.
    EXPECT_EQ(canvas.TextWidth("Wg"), QFontMetrics(canvas.qfont()).horizontalAdvance("Wg"));
}

TEST(LogFont, PositiveHeightIsTheCellHeightNegativeTheEmHeight)
{
    // The cell never exceeds the request and misses it by at most one pixel
    // where the face has no size with exactly that cell.
    for (int height : {8, 12, 18, 25, 28, 40, 97, 300}) {
        LogFont font;
        font.height = height;
        font.faceName = "DejaVu Sans";
        const QFontMetrics metrics(fontFor(font));
        // The cell is ascent plus descent without the line gap; counting the gap would make the
        // fonts too small for the height asked for.
        const int cell = metrics.ascent() + metrics.descent();
        EXPECT_LE(cell, height) << height;
        EXPECT_GE(cell, height - 1) << height;
    }
    LogFont em;
    em.height = -19;
    EXPECT_EQ(fontFor(em).pixelSize(), 19);
    LogFont absurd;
    // The lowest 32-bit value has no positive counterpart, so plain negation would overflow. The
    // size has to end at the upper limit instead.
    absurd.height = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(fontFor(absurd).pixelSize(), kMaxFontPixels);
}

TEST(Canvas, SettingAFaceNameKeepsTheHeight)
{
    Bitmap bitmap(10, 10, PixelFormat::Bgr24);
    Canvas canvas(&bitmap);
    LogFont font;
    font.height = 30;
    canvas.setFont(font);
    canvas.setFontName("DejaVu Serif");
    EXPECT_EQ(canvas.font().height, 30);
    EXPECT_EQ(canvas.font().faceName, "DejaVu Serif");
    // An empty name is ignored, and the face set before stays.
    canvas.setFontName("");
    EXPECT_EQ(canvas.font().faceName, "DejaVu Serif");
}

TEST(Bitmap, CopiesAreDeepAndSizesAreChecked)
{
    Bitmap a = greyPicture();
    Bitmap b = a;
    b.setPixel(0, 0, 0);
    EXPECT_EQ(a.pixel(0, 0), kGrey);
    // 690 pixels of three bytes are 2070 bytes, rounded up to the next multiple of four.
    EXPECT_EQ(Bitmap::strideFor(690, PixelFormat::Bgr24), 2072);
    // Even at one bit per pixel this would take about 1.25 GB, so the size is refused with an
    // exception, as a negative width is.
    EXPECT_THROW(Bitmap(100'001, 100'001, PixelFormat::Indexed1), Exception);
    EXPECT_THROW(Bitmap(-1, 5, PixelFormat::Bgr24), Exception);
}

// Copies share their pixels until one side writes; whichever side writes
// first gets pixels of its own, and the other keeps what it had.
TEST(Bitmap, CopiesSharePixelsUntilEitherSideWrites)
{
    // Four ways of writing, all of which change pixel (1, 1): with three bytes per pixel it starts
    // at byte 3 of row 1, and the filled rectangle covers it. Each path has to separate the copies
    // before it hands out or touches memory.
    for (const auto& write : std::vector<std::function<void(Bitmap&)>>{
             [](Bitmap& b) { b.setPixel(1, 1, 0); },
             [](Bitmap& b) { b.row(1)[3] = 0; },
             [](Bitmap& b) { b.bits()[b.stride() + 3] = 0; },
             [](Bitmap& b) { Canvas(&b).Rectangle(0, 0, 3, 3); },
         }) {
        Bitmap original = greyPicture();
        Bitmap copy = original;
        EXPECT_TRUE(copy.sharesPixelsWith(original));
        EXPECT_EQ(copy, original);

        write(copy);
        EXPECT_FALSE(copy.sharesPixelsWith(original));
        EXPECT_EQ(original.pixel(1, 1), kGrey);
        EXPECT_NE(copy.pixel(1, 1), kGrey);

        // Now the original is the one that writes. By this point it shares its pixels with second
        // alone, as the first copy has parted from it.
        Bitmap second = original;
        write(original);
        EXPECT_EQ(second.pixel(1, 1), kGrey) << "the copy keeps the pixels the original had";
        EXPECT_NE(original.pixel(1, 1), kGrey);
    }
}

TEST(Bitmap, LargePicturesStartBlankAndCompareByPixels)
{
    // The picture takes 9,000,000 bytes. Its first and last pixels are read to see that the memory
    // is blank at both ends.
    Bitmap large(3000, 1000, PixelFormat::Bgr24);  // above the size that comes straight from the system
    EXPECT_EQ(large.pixel(0, 0), 0u);
    EXPECT_EQ(large.pixel(2999, 999), 0u);
    Bitmap other(3000, 1000, PixelFormat::Bgr24);
    EXPECT_EQ(large, other);
    // Only the very last pixel differs, so the comparison has to go through to the end to notice
    // it.
    other.setPixel(2999, 999, kGrey);
    EXPECT_FALSE(large == other);
    large.resize(10, 10);
    // A row of 10 pixels is 30 bytes, padded to 32, so 320 bytes must remain of the nine million.
    EXPECT_EQ(large.byteCount(), std::size_t(Bitmap::strideFor(10, PixelFormat::Bgr24)) * 10);
}

// Drawing shared pixels onto their own place changes nothing, so it must neither separate the
// copies nor report an area to repaint.
TEST(Canvas, DrawingAnUnwrittenCopyBackInPlaceKeepsThePixelsShared)
{
    const Bitmap clean = greyPicture();
    Bitmap working = clean;
    Canvas canvas(&working);
    canvas.Draw(0, 0, clean);
    EXPECT_TRUE(working.sharesPixelsWith(clean));
    EXPECT_TRUE(canvas.takeDirtyRect().isEmpty());
    // Anywhere else it is a real copy.
    canvas.Draw(1, 0, clean);
    EXPECT_FALSE(working.sharesPixelsWith(clean));
    // Shifted right by one, the last column falls outside, so the dirty area is 11 x 10 pixels
    // starting at column 1.
    EXPECT_EQ(canvas.takeDirtyRect(), QRect(1, 0, working.width() - 1, working.height()));
}

// Shrunk, each window pixel shows the average of its share of the picture;
// enlarged, the picture pixel under it. Shares follow the window-to-picture
// mapping: at 2/3 window pixel 0 holds picture pixel 0, window pixel 1 holds 1 and 2.
TEST(PictureScaling, ShrinkingAveragesEachSharesPixelsAndEnlargingRepeatsThem)
{
    // Rgb565 cannot hold all the grey levels exactly, so the expected values are read back from
    // the picture with at() and not taken from the table.
    for (PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Bgrx32, PixelFormat::Rgb565}) {
        Bitmap picture(4, 2, format);
        const int levels[2][4] = {{8, 16, 33, 41}, {48, 64, 77, 99}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                picture.setPixel(x, y, makeRgb(levels[y][x], levels[y][x], levels[y][x]));
        const auto grey = [&](const QImage& image, int x, int y) { return qRed(image.pixel(x, y)); };
        // What the picture holds in its own format.
        const auto at = [&](int x, int y) { return redOf(picture.pixel(x, y)); };
        // Adding half the count before dividing rounds to the nearest value, halves upwards: 33,
        // 41, 77 and 99 add up to 250, and 252 / 4 gives 63.
        const auto average = [](std::initializer_list<int> values) {
            int sum = 0;
            for (int v : values)
                sum += v;
            return (sum + int(values.size()) / 2) / int(values.size());
        };

        QImage half(2, 1, QImage::Format_RGB32);
        scalePicture(picture, {1, 2}, QRect(0, 0, 2, 1), half, QPoint(0, 0));
        EXPECT_EQ(grey(half, 0, 0), average({at(0, 0), at(1, 0), at(0, 1), at(1, 1)})) << int(format);
        EXPECT_EQ(grey(half, 1, 0), average({at(2, 0), at(3, 0), at(2, 1), at(3, 1)})) << int(format);

        // Two rows at 2/3 are two window rows of one picture row each.
        QImage twoThirds(3, 2, QImage::Format_RGB32);
        // Window pixel x starts at picture pixel x * 3 / 2, rounded down, so columns 0, 1 and 2
        // start at 0, 1 and 3 and only the middle one averages two.
        scalePicture(picture, {2, 3}, QRect(0, 0, 3, 2), twoThirds, QPoint(0, 0));
        EXPECT_EQ(grey(twoThirds, 0, 0), at(0, 0)) << int(format);
        EXPECT_EQ(grey(twoThirds, 1, 0), average({at(1, 0), at(2, 0)})) << int(format);
        EXPECT_EQ(grey(twoThirds, 2, 0), at(3, 0)) << int(format);
        EXPECT_EQ(grey(twoThirds, 1, 1), average({at(1, 1), at(2, 1)})) << int(format);

        // Three times: a part starting inside a picture pixel, put at an offset.
        QImage three(6, 4, QImage::Format_RGB32);
        // A new QImage holds whatever was in memory, so it is cleared first; the last check needs
        // a known value outside the part.
        three.fill(0);
        // The part starts at window pixel (2, 1), which at three times still lies in picture pixel
        // (0, 0). One column further, 3 / 3 reaches picture column 1. The offset equals the part's
        // corner, so target and window coordinates agree here.
        scalePicture(picture, {3, 1}, QRect(2, 1, 4, 3), three, QPoint(2, 1));
        EXPECT_EQ(grey(three, 2, 1), at(0, 0)) << int(format);
        EXPECT_EQ(grey(three, 3, 1), at(1, 0)) << int(format);
        EXPECT_EQ(grey(three, 5, 3), at(1, 1)) << int(format);
        EXPECT_EQ(grey(three, 0, 0), 0) << "nothing outside the part";
    }
}

// 24-bit pictures add their rows in a faster way; the 32-bit path, one row
// at a time, must give the same window pixels. Bright noise at shares of up
// to 300 rows shows any sum that overflows its lanes, and odd widths and
// offsets the columns left over after whole 16-byte chunks.
TEST(PictureScaling, TwentyFourBitShrinkingEqualsThirtyTwoBitAtEveryShareHeight)
{
    Bitmap narrow(611, 900, PixelFormat::Bgr24);
    Bitmap wide(611, 900, PixelFormat::Bgrx32);
    // A fixed start value makes the noise the same in every run, so a failure can be repeated. The
    // unsigned arithmetic wraps around by definition.
    std::uint32_t noise = 12345;
    for (int y = 0; y < narrow.height(); ++y)
        for (int x = 0; x < narrow.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            // Near-white over the first 600 rows, noise below.
            const int level = y < 600 ? 252 + int(noise >> 30) : int(noise >> 24);
            // In the upper 600 rows red lies between 252 and 255 and green is 255, which drives
            // the sums close to their maximum. Blue is noise throughout, so swapped channels would
            // show.
            const Rgb colour = makeRgb(level, y < 600 ? 255 : 255 - level / 3, int(noise >> 16) & 0xFF);
            narrow.setPixel(x, y, colour);
            wide.setPixel(x, y, colour);
        }
    // 257 rows of 255 add up to 65535, the most that 16 bits hold, and 300 rows go past it. At
    // 2/601 the shares alternate between 300 and 301 rows. Areas that start at odd places move the
    // columns off the chunk borders.
    const struct {
        view::Zoom zoom;
        QRect area;
    } cases[] = {
        {{1, 2}, QRect(0, 0, 305, 450)},  {{3, 31}, QRect(3, 5, 50, 80)}, {{1, 11}, QRect(1, 1, 54, 80)},
        {{1, 257}, QRect(0, 0, 2, 3)},    {{1, 300}, QRect(0, 0, 2, 3)},  {{2, 601}, QRect(1, 0, 2, 2)},
    };
    for (const platform::ShrinkVectors vectors : {platform::ShrinkVectors::Widest, platform::ShrinkVectors::Narrow}) {
        // The choice applies to the whole process, so it is put back to Widest after the loop;
        // otherwise later tests would run with the narrow vectors.
        platform::useShrinkVectors(vectors);
        for (const auto& c : cases) {
            QImage fast(c.area.size(), QImage::Format_RGB32);
            QImage plain(c.area.size(), QImage::Format_RGB32);
            scalePicture(narrow, c.zoom, c.area, fast, QPoint(0, 0));
            scalePicture(wide, c.zoom, c.area, plain, QPoint(0, 0));
            EXPECT_EQ(fast, plain) << c.zoom.num << "/" << c.zoom.den << " vectors " << int(vectors);
        }
    }
    platform::useShrinkVectors(platform::ShrinkVectors::Widest);
}

// Full intensity must read back as 255 even where a channel has five bits: 31 has to be stretched
// to 255, as a plain shift would give 248.
TEST(Bitmap, EveryFormatStoresAndReadsBackItsColours)
{
    for (PixelFormat format : {PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32}) {
        Bitmap bitmap(3, 1, format);
        bitmap.setPixel(0, 0, makeRgb(255, 0, 0));
        bitmap.setPixel(1, 0, makeRgb(0, 255, 0));
        bitmap.setPixel(2, 0, makeRgb(255, 255, 255));
        EXPECT_EQ(bitmap.pixel(0, 0), makeRgb(255, 0, 0)) << int(format);
        EXPECT_EQ(bitmap.pixel(1, 0), makeRgb(0, 255, 0)) << int(format);
        EXPECT_EQ(bitmap.pixel(2, 0), makeRgb(255, 255, 255)) << int(format);
    }
    Bitmap mono(9, 1, PixelFormat::Indexed1, {0, makeRgb(255, 255, 255)});
    mono.setPixel(8, 0, makeRgb(250, 250, 250));
    // Pixel 8 is the first one of the second byte and sits in its highest bit. The light grey 250
    // is closest to white, entry 1, so that bit is set.
    EXPECT_EQ(mono.row(0)[1], 0x80);
}

TEST(LargeBuffer, ReservesWithoutKeepingOrFilling)
{
    std::vector<std::uint8_t> buffer{1, 2, 3};
    // Growing drops the three old bytes rather than copying them, so a caller must not expect its
    // contents to survive.
    reserveLargeBuffer(buffer, 20u << 20);
    EXPECT_TRUE(buffer.empty());
    EXPECT_GE(buffer.capacity(), 20u << 20);
    buffer.resize(20u << 20, 7);
    EXPECT_EQ(buffer.back(), 7);
    // The resize above stayed within the reserved room. The address is kept to show that the
    // smaller request below neither moves nor empties the buffer.
    const std::uint8_t* data = buffer.data();
    reserveLargeBuffer(buffer, 1000);  // room enough already: nothing changes
    EXPECT_EQ(buffer.data(), data);
    EXPECT_EQ(buffer.size(), 20u << 20);
}

}  // namespace
