// The caption's outline and shadow as plain drawing: sizes from the caption
// height, the dilated and shifted masks, the styled text on real pictures, and
// the masks kept from one draw to the next.
#include "core/canvas.h"
#include "render/caption_cache.h"
#include "render/caption_style.h"
#include "tests/support/test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using platform::Bitmap;
using platform::ColorRef;
using platform::PixelFormat;
using render::CaptionStyle;
using render::StyleGeometry;
using testing_support::samePixels;

// Five full-width characters. Many tests below size their picture as 40 + 6 * height wide and draw
// at x = 20, which is meant to leave room for these five and for the effects around them; a longer
// caption needs wider pictures there.
const QString kCaption = QStringLiteral("布拉格風景");
constexpr ColorRef kRed = 0x0000FF;  // 0x00BBGGRR

// ---- Sizes ----

struct GeometryCase {
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique and may hold only letters, digits and underscores.
    const char* name;
    int height;
    StyleGeometry expected;
};

class StyleGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(StyleGeometryTest, FollowsTheCaptionHeight)
{
    EXPECT_EQ(render::styleGeometry(GetParam().height), GetParam().expected);
}

// The first two sizes are a twelfth of the height, rounded with halves going up, and the third is
// half of that, rounded down. 28 / 12 = 2.33 gives 2, 2 and 1; 30 / 12 = 2.5 gives 3, 3 and 1.
// Heights of 0 and 5 would round to 0 but are held at 1. The sign is ignored, and the lowest int
// is listed because its magnitude does not fit an int, so a plain negation would overflow.
INSTANTIATE_TEST_SUITE_P(
    Heights, StyleGeometryTest,
    ::testing::Values(GeometryCase{"start_up_box", 28, {2, 2, 1}}, GeometryCase{"a_twelfth_rounded", 30, {3, 3, 1}},
                      GeometryCase{"large", 120, {10, 10, 5}}, GeometryCase{"small_at_least_one", 5, {1, 1, 0}},
                      GeometryCase{"zero_default_font", 0, {1, 1, 0}},
                      GeometryCase{"inverted_box_uses_its_size", -28, {2, 2, 1}},
                      GeometryCase{"huge_is_bounded", 100000, {render::kMaxOutlineWidth, render::kMaxOutlineWidth,
                                                              render::kMaxOutlineWidth / 2}},
                      GeometryCase{"lowest_int", std::numeric_limits<int>::min(),
                                   {render::kMaxOutlineWidth, render::kMaxOutlineWidth,
                                    render::kMaxOutlineWidth / 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StyleReach, CoversTheOutlineRimAllRoundAndTheShadowRightAndBelow)
{
    const StyleGeometry g{3, 3, 1};
    EXPECT_EQ(render::styleReach({false, false, 0}, g), QMargins(0, 0, 0, 0));
    // The margins run left, top, right, bottom. An outline 3 wide reaches 4, the extra pixel being
    // its antialiased rim.
    EXPECT_EQ(render::styleReach({true, false, 0}, g), QMargins(4, 4, 4, 4));
    EXPECT_EQ(render::styleReach({false, true, 0}, g), QMargins(0, 0, 4, 4));
    // The shadow is thrown by the outlined text, so on the right and below the two reaches add up:
    // 4 for the outline, then 3 of offset and 1 of blur make 8. Left and above stay at the
    // outline's 4.
    EXPECT_EQ(render::styleReach({true, true, 0}, g), QMargins(4, 4, 8, 8));
}

// ---- Masks ----

QImage emptyMask(int width, int height)
{
    QImage mask(width, height, QImage::Format_Alpha8);
    // A QImage made from a size starts with undefined bytes, so without this the tests would read
    // random coverage where they expect none.
    mask.fill(0);
    return mask;
}

int alphaAt(const QImage& mask, int x, int y)
{
    // Alpha8 holds one byte per pixel, so x indexes the row directly. Rows may be padded, which is
    // why the row comes from constScanLine and not from y * width. Nothing checks the range: x and
    // y must lie inside the mask.
    return mask.constScanLine(y)[x];
}

class OutlineRadius : public ::testing::TestWithParam<int> {};

TEST_P(OutlineRadius, SquareGrowsByTheRadiusWithRoundCorners)
{
    const int r = GetParam();
    // A 10-pixel square from (c, c), with room for the ring all round.
    const int c = r + 10;
    // For r = 2 the square covers 12 to 21 in a mask of 34 by 34, and the furthest probes, r + 3
    // out, land on 7 and 26. There are 7 spare pixels beyond them on each side at every radius, so
    // alphaAt stays in range and the mask's edge has no part in the result.
    QImage glyph = emptyMask(2 * c + 10, 2 * c + 10);
    for (int y = c; y < c + 10; ++y)
        for (int x = c; x < c + 10; ++x)
            glyph.scanLine(y)[x] = 255;
    const QImage ring = render::outlineMask(glyph, r);

    // Straight out from each side: full up to r pixels, nothing from r + 1.
    for (int k = 1; k <= r + 3; ++k) {
        // Straight out from a side the distance is a whole number, so there is no partial step:
        // coverage drops from 255 at k = r to 0 at k = r + 1.
        const int want = k <= r ? 255 : 0;
        for (const QPoint p : {QPoint(c + 9 + k, c + 5), QPoint(c - k, c + 5), QPoint(c + 5, c + 9 + k),
                               QPoint(c + 5, c - k)})
            EXPECT_EQ(alphaAt(ring, p.x(), p.y()), want) << "r " << r << " at " << p.x() << "," << p.y();
    }
    // Diagonally off a corner: a disc, not a square.
    for (int k = 1; k <= r + 2; ++k) {
        // One diagonal step is 1.41 pixels long. For r = 2, k = 1 lies 1.41 away and is full, k =
        // 2 lies 2.83 away, between r and r + 1, and must be partly covered, and k = 3 at 4.24
        // must be empty. Growing by a square would fill k = 2 completely and fail here.
        const double d = k * std::sqrt(2.0);
        const int a = alphaAt(ring, c + 9 + k, c + 9 + k);
        if (d <= r)
            EXPECT_EQ(a, 255) << "r " << r << " k " << k;
        else if (d >= r + 1)
            EXPECT_EQ(a, 0) << "r " << r << " k " << k;
        else
            EXPECT_TRUE(a > 0 && a < 255) << "r " << r << " k " << k << ": the rim is antialiased";
    }
    // The glyph itself stays fully covered.
    EXPECT_EQ(alphaAt(ring, c + 5, c + 5), 255);
}

TEST_P(OutlineRadius, RingAroundADiscIsEvenInEveryDirection)
{
    const int r = GetParam();
    constexpr double kDiscRadius = 15.0;
    // Leaves 5 pixels between the grown disc and each side of the mask. The size is even, so the
    // centre falls on a corner between four pixels, and the distances below are taken from pixel
    // centres by adding 0.5.
    const int size = 2 * (int(kDiscRadius) + r + 5);
    const double centre = size / 2.0;
    QImage glyph = emptyMask(size, size);
    {
        // The block ends the painter before the mask is handed on; an image should not be read or
        // copied while a painter is still active on it.
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        painter.drawEllipse(QPointF(centre, centre), kDiscRadius, kDiscRadius);
    }
    const QImage ring = render::outlineMask(glyph, r);
    // An annulus of the same width all round: full up to nearly R + r from
    // the disc's centre, nothing from R + r + 2 on, whatever the direction.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double fromCentre = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            // For r = 2 every pixel up to 16 from the centre must be full and every one from 18.75
            // on must be empty. The band between is left unchecked, since the disc's own
            // antialiased edge adds to the rim there. ASSERT stops at the first bad pixel, so a
            // wrong mask does not print thousands of messages.
            if (fromCentre <= kDiscRadius + r - 1) {
                ASSERT_EQ(alphaAt(ring, x, y), 255) << "r " << r << " at " << x << "," << y;
            } else if (fromCentre >= kDiscRadius + r + 1.75) {
                ASSERT_EQ(alphaAt(ring, x, y), 0) << "r " << r << " at " << x << "," << y;
            }
        }
}

// Small and large radii, which take different ways to the same distances.
INSTANTIATE_TEST_SUITE_P(Radii, OutlineRadius, ::testing::Values(1, 2, 3, 5, 12, 25, 26, 27, 40, 90));

// A single pixel in the corner (0, 0) makes the search run off the mask to the left and above.
// With radius 2 the pixels 2 away along both edges are full and the one 4 away is empty. A mask
// without any glyph comes back blank in the same size, and a null image comes back null.
TEST(OutlineMask, GlyphsAtTheMasksEdgeAndEmptyMasks)
{
    QImage glyph = emptyMask(20, 10);
    glyph.scanLine(0)[0] = 255;
    const QImage ring = render::outlineMask(glyph, 2);
    EXPECT_EQ(alphaAt(ring, 2, 0), 255);
    EXPECT_EQ(alphaAt(ring, 0, 2), 255);
    EXPECT_EQ(alphaAt(ring, 4, 0), 0);
    const QImage none = render::outlineMask(emptyMask(7, 5), 3);
    EXPECT_EQ(none, emptyMask(7, 5));
    EXPECT_TRUE(render::outlineMask(QImage(), 3).isNull());
}

TEST(ShadowMask, MovesTheSilhouetteRightAndDownAndSoftensIt)
{
    QImage silhouette = emptyMask(30, 30);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            silhouette.scanLine(y)[x] = 255;

    // With an offset of 3 and no blur this is a pure shift: the square from 5 to 14 lands on 8 to
    // 17, and the rows and columns it left are empty again.
    const QImage hard = render::shadowMask(silhouette, 3, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 8 && x < 18 && y >= 8 && y < 18;
            ASSERT_EQ(alphaAt(hard, x, y), inside ? 255 : 0) << x << "," << y;
        }

    const QImage soft = render::shadowMask(silhouette, 3, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // A blur of 1 softens the edge one pixel to both sides. The shifted square covers 8 to
            // 17, so 9 to 16 must still be full, everything outside 7 to 18 must be empty, and the
            // two-pixel band between them must be less than full.
            const bool core = x >= 9 && x < 17 && y >= 9 && y < 17;
            const bool reach = x >= 7 && x < 19 && y >= 7 && y < 19;
            if (core)
                ASSERT_EQ(alphaAt(soft, x, y), 255) << x << "," << y;
            else if (!reach)
                ASSERT_EQ(alphaAt(soft, x, y), 0) << x << "," << y;
            else
                ASSERT_LT(alphaAt(soft, x, y), 255) << x << "," << y;
        }
    // The loop above would also accept zero in the soft band. This pixel, one column left of the
    // hard shadow, shows that the blur does spread outwards.
    EXPECT_GT(alphaAt(soft, 7, 12), 0) << "the soft edge fades out one blur radius beyond";
}

// ---- Styled text on pictures ----

platform::LogFont captionFont(int height)
{
    // Drawing and measuring both take their font from here, so the coverage in glyphsOf lines up
    // with the pixels that drawn paints.
    platform::LogFont font;
    font.height = height;
    font.faceName = QStringLiteral("AR PL UKai TW");
    return font;
}

Bitmap whitePicture(int width, int height, PixelFormat format = PixelFormat::Bgr24)
{
    Bitmap picture(width, height, format);
    if (platform::isIndexed(format)) {
        // An indexed picture is built a second time with a palette. Entries 1 and 2 of the grey
        // ramp give way to a red and a dark blue, so that coloured effects have something other
        // than grey to map to; entry 255 remains pure white, which the background needs to compare
        // equal to white.
        platform::Palette palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(platform::makeRgb(i, i, i));  // grey ramp, white last
        palette[1] = platform::makeRgb(255, 0, 0);
        palette[2] = platform::makeRgb(0, 0, 160);
        picture = Bitmap(width, height, format, palette);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, platform::makeRgb(255, 255, 255));
    return picture;
}

// The picture is taken by value and handed back, so a test can draw on the same clean picture
// again and again and compare the results with it.
Bitmap drawn(Bitmap picture, int x, int y, int height, const QString& text, const CaptionStyle& style,
             ColorRef textColour = platform::clWhite)
{
    platform::Canvas canvas(&picture);
    canvas.setFont(captionFont(height));
    canvas.setTextColor(textColour);
    render::drawStyledText(canvas, x, y, text, style, height);
    return picture;
}

// The text's own coverage in picture coordinates (alpha > 0), for checks against the picture.
struct GlyphMap {
    int width;
    int height;
    std::vector<int> alpha;
    // Reads outside the picture count as not covered. The callers depend on this, because they
    // probe neighbours and whole windows around pixels that may lie at the border.
    int at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[std::size_t(y * width + x)];
    }
};

GlyphMap glyphsOf(const Bitmap& picture, int x, int y, int height, const QString& text)
{
    Bitmap copy = picture;
    platform::Canvas canvas(&copy);
    canvas.setFont(captionFont(height));
    const platform::Canvas::Coverage coverage = canvas.textCoverage(x, y, text);
    // The vector starts at zero, so every pixel outside the coverage's area counts as free of
    // glyphs. Row and column of the coverage are relative to its area and are moved by the area's
    // left and top to become picture coordinates.
    GlyphMap map{picture.width(), picture.height(), std::vector<int>(std::size_t(picture.width() * picture.height()))};
    for (int row = 0; row < coverage.area.height(); ++row)
        for (int column = 0; column < coverage.area.width(); ++column)
            if (coverage.area.contains(coverage.area.left() + column, coverage.area.top() + row))
                map.alpha[std::size_t((coverage.area.top() + row) * map.width + coverage.area.left() + column)] =
                    coverage.alpha.constScanLine(row)[column];
    return map;
}

int luma(platform::Rgb c)
{
    // Brightness from 0 to 255. The weights add up to 1000, so white gives exactly 255 and black
    // 0.
    return (platform::redOf(c) * 299 + platform::greenOf(c) * 587 + platform::blueOf(c) * 114) / 1000;
}

// Distance from (x, y) to the nearest pixel the glyphs cover at all.
double distanceToGlyphs(const GlyphMap& glyphs, int x, int y, int within)
{
    // Stays at 1e9 when no glyph is found in the window, so a stray pixel fails a caller's upper
    // limit instead of passing it. Distances up to within are exact, since every pixel that near
    // lies inside the square window; the caller's limit must not be larger than that.
    double best = 1e9;
    for (int dy = -within; dy <= within; ++dy)
        for (int dx = -within; dx <= within; ++dx)
            if (glyphs.at(x + dx, y + dy) > 0)
                best = std::min(best, std::hypot(double(dx), double(dy)));
    return best;
}

// A default style must add nothing at all, neither a pixel nor a second rounding of colours.
// 16-bit and paletted pictures are included because a further conversion would show there first.
TEST(StyledText, PlainStyleIsExactlyTextOut)
{
    for (const PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Indexed8, PixelFormat::Rgb565}) {
        const Bitmap picture = testing_support::makeTestPicture(300, 120, format);
        Bitmap expected = picture;
        platform::Canvas canvas(&expected);
        canvas.setFont(captionFont(28));
        canvas.setTextColor(platform::clWhite);
        canvas.TextOut(20, 30, kCaption);
        EXPECT_TRUE(drawn(picture, 20, 30, 28, kCaption, {}) == expected) << int(format) << " bits";
    }
}

class OutlineOnWhite : public ::testing::TestWithParam<int> {};

TEST_P(OutlineOnWhite, DarkRingRoundTheGlyphsAndNothingFarAway)
{
    const int height = GetParam();
    const Bitmap white = whitePicture(40 + 6 * height, 40 + 2 * height);
    // This is what the rest of the test stands on: white text leaves no trace on white, so any
    // other colour found later comes from the outline.
    EXPECT_TRUE(drawn(white, 20, 20, height, kCaption, {}) == white) << "without a style white on white is invisible";

    const Bitmap outlined = drawn(white, 20, 20, height, kCaption, {true, false, platform::clBlack});
    const GlyphMap glyphs = glyphsOf(white, 20, 20, height, kCaption);
    const int width = render::styleGeometry(height).outlineWidth;
    int dark = 0;
    int ringless = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x) {
            const platform::Rgb pixel = outlined.pixel(x, y);
            if (glyphs.at(x, y) == 255) {
                EXPECT_EQ(pixel, platform::makeRgb(255, 255, 255)) << "the text stays on top at " << x << "," << y;
                // Every side of a glyph gets the ring: each fully covered
                // pixel that borders an uncovered one has a dark neighbour.
                bool bordersNothing = false;
                // Looks from the glyph's edge outwards, up to one pixel past the ring's width, and
                // is content with one dark pixel on any open side. The limit of 96 passes over the
                // light, half-covered rim pixels.
                bool darkNeighbour = false;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    if (glyphs.at(x + d.x(), y + d.y()) == 0) {
                        bordersNothing = true;
                        for (int k = 1; k <= width + 1; ++k)
                            darkNeighbour |= luma(outlined.pixel(x + k * d.x(), y + k * d.y())) < 96;
                    }
                }
                // Adds 1 only for a fully covered pixel that has an open side and no dark pixel
                // beyond it. Pixels inside a stroke have no open side and do not count.
                ringless += bordersNothing && !darkNeighbour;
                continue;
            }
            if (pixel == platform::makeRgb(255, 255, 255))
                continue;
            ++dark;
            // For a height of 28 the outline is 2 wide, so a coloured pixel may be at most 3.5
            // from the nearest glyph pixel. Glyph pixels that are only partly covered also get
            // here, with a distance of 0.
            EXPECT_LE(distanceToGlyphs(glyphs, x, y, width + 3), width + 1.5)
                << "outline far from the glyphs at " << x << "," << y;
        }
    EXPECT_GT(dark, 10 * height) << "the ring is drawn";
    EXPECT_EQ(ringless, 0) << "glyph edges without a dark ring beside them";
}

INSTANTIATE_TEST_SUITE_P(Heights, OutlineOnWhite, ::testing::Values(12, 16, 28, 60));

TEST(StyledText, ShadowLiesBelowAndRightByTheOffset)
{
    for (const int height : {12, 28, 60}) {
        const Bitmap white = whitePicture(40 + 6 * height, 40 + 2 * height);
        const Bitmap shadowed = drawn(white, 20, 20, height, kCaption, {false, true, platform::clBlack});
        const GlyphMap glyphs = glyphsOf(white, 20, 20, height, kCaption);
        const StyleGeometry g = render::styleGeometry(height);

        // Both boxes start empty and grow by one pixel at a time, since uniting an empty QRect
        // with another gives the other. The ink box takes in even the faintest glyph coverage, the
        // shade box any pixel that is no longer white.
        QRect ink;
        QRect shade;
        for (int y = 0; y < white.height(); ++y)
            for (int x = 0; x < white.width(); ++x) {
                if (glyphs.at(x, y) > 0)
                    ink |= QRect(x, y, 1, 1);
                if (shadowed.pixel(x, y) != platform::makeRgb(255, 255, 255))
                    shade |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(shade.isEmpty()) << height;
        // The far edges move out by the offset, softened by at most the blur;
        // the near edges lie under the text.
        EXPECT_GE(shade.right(), ink.right() + g.shadowOffset) << height;
        // At height 28 the offset is 2 and the blur 1, so the shade ends 2 or 3 pixels right of
        // the ink. At height 12 the blur is 0 and it must end exactly 1 pixel further right.
        EXPECT_LE(shade.right(), ink.right() + g.shadowOffset + g.shadowBlur) << height;
        EXPECT_GE(shade.bottom(), ink.bottom() + g.shadowOffset) << height;
        EXPECT_LE(shade.bottom(), ink.bottom() + g.shadowOffset + g.shadowBlur) << height;
        EXPECT_GE(shade.left(), ink.left() + g.shadowOffset - g.shadowBlur) << height;
        EXPECT_GE(shade.top(), ink.top() + g.shadowOffset - g.shadowBlur) << height;
        // Nothing above or left of the text's own box.
        EXPECT_GE(shade.left(), ink.left()) << height;
        EXPECT_GE(shade.top(), ink.top()) << height;
    }
}

TEST(StyledText, OutlineAndShadowTakeTheStyleColourAndTheTextItsOwn)
{
    const Bitmap white = whitePicture(300, 100);
    const Bitmap both = drawn(white, 20, 20, 36, kCaption, {true, true, kRed}, 0x00FF00);
    const GlyphMap glyphs = glyphsOf(white, 20, 20, 36, kCaption);
    int red = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x) {
            const platform::Rgb pixel = both.pixel(x, y);
            // Only two kinds of pixel have a certain colour: full coverage shows the text's green
            // alone, and no coverage shows the style's red over white. Partly covered pixels mix
            // all three and are left out.
            if (glyphs.at(x, y) == 255) {
                ASSERT_EQ(pixel, platform::makeRgb(0, 255, 0)) << x << "," << y;
            } else if (glyphs.at(x, y) == 0 && pixel != platform::makeRgb(255, 255, 255)) {
                // Red blended over white with alpha a gives 255 for red and about 255 - a for both
                // green and blue. Equal green and blue therefore prove that no text colour and no
                // other tint got in.
                ASSERT_TRUE(platform::redOf(pixel) == 255 && platform::greenOf(pixel) == platform::blueOf(pixel))
                    << "a tint of the style colour at " << x << "," << y;
            }
            red += pixel == platform::makeRgb(255, 0, 0);
        }
    EXPECT_GT(red, 100);
}

TEST(StyledText, PalettedPicturesTakeTheNearestEntries)
{
    // Drawn on 8 bits, every pixel is the palette entry nearest to what the
    // same drawing gives on 24 bits: blended once, mapped once.
    for (const CaptionStyle style : {CaptionStyle{true, false, 0x000000}, CaptionStyle{false, true, 0xC80000},
                                     CaptionStyle{true, true, kRed}}) {
        const Bitmap indexed = drawn(whitePicture(260, 80, PixelFormat::Indexed8), 10, 20, 28, kCaption, style);
        const Bitmap full = drawn(whitePicture(260, 80), 10, 20, 28, kCaption, style);
        ASSERT_EQ(indexed.format(), PixelFormat::Indexed8);
        int coloured = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const platform::Rgb want = indexed.palette()[std::size_t(indexed.nearestPaletteIndex(full.pixel(x, y)))];
                ASSERT_EQ(indexed.pixel(x, y), want) << x << "," << y;
                // Counts the pixels the effect coloured, so that two blank pictures cannot pass as
                // equal.
                coloured += want != platform::makeRgb(255, 255, 255);
            }
        EXPECT_GT(coloured, 100);
    }
}

TEST(StyledText, EffectsReachingPastThePicturesEdgeAreClippedAndMarkedDrawn)
{
    // Glyphs just outside the picture still throw their outline and shadow into it.
    for (const QPoint at : {QPoint(-130, 10), QPoint(10, -30), QPoint(230, 60)}) {
        Bitmap picture = whitePicture(260, 80);
        platform::Canvas canvas(&picture);
        canvas.setFont(captionFont(28));
        canvas.setTextColor(platform::clWhite);
        render::drawStyledText(canvas, at.x(), at.y(), kCaption, {true, true, platform::clBlack}, 28);
        // The bounding box of everything that is no longer white. The canvas must report at least
        // this much as drawn, or a caller that refreshes only the reported area would leave parts
        // of the outline or shadow stale. It must also not be empty, otherwise the check would
        // prove nothing.
        QRect changed;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != platform::makeRgb(255, 255, 255))
                    changed |= QRect(x, y, 1, 1);
        EXPECT_FALSE(changed.isEmpty()) << at.x() << "," << at.y();
        EXPECT_TRUE(canvas.drawnArea().contains(changed)) << at.x() << "," << at.y();
    }
}

// Here the caption lies well inside the picture, so clipping cannot hide an area that is too
// small. At height 28 the effects reach 3 pixels left and above and 6 right and below the text,
// and both the drawn area and the dirty rectangle must include them.
TEST(StyledText, DrawnAreaHoldsEverythingTheEffectsPaint)
{
    for (const int height : {12, 28, 90}) {
        Bitmap picture = whitePicture(40 + 6 * height, 40 + 2 * height);
        platform::Canvas canvas(&picture);
        canvas.setFont(captionFont(height));
        canvas.setTextColor(platform::clWhite);
        render::drawStyledText(canvas, 20, 20, kCaption, {true, true, platform::clBlack}, height);
        QRect changed;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != platform::makeRgb(255, 255, 255))
                    changed |= QRect(x, y, 1, 1);
        EXPECT_TRUE(canvas.drawnArea().contains(changed)) << height;
        EXPECT_TRUE(canvas.takeDirtyRect().contains(changed)) << height;
    }
}

// Both effects are switched on, yet without glyphs there is no silhouette to outline or to throw a
// shadow, so the drawn area has to stay empty too.
TEST(StyledText, EmptyTextDrawsNothing)
{
    Bitmap picture = whitePicture(100, 50);
    platform::Canvas canvas(&picture);
    canvas.setFont(captionFont(28));
    render::drawStyledText(canvas, 10, 10, QString(), {true, true, platform::clBlack}, 28);
    EXPECT_TRUE(picture == whitePicture(100, 50));
    EXPECT_TRUE(canvas.drawnArea().isEmpty());
}

// ---- Masks kept between draws ----

// A drag's steps: each starts from the clean picture and draws the caption
// at a new place. With the kept masks every step must give the very pixels
// that a fresh draw gives there.
Bitmap drawnWithCache(render::CaptionCache& cache, Bitmap picture, QPoint at, int height, const QString& text,
                      const CaptionStyle& style, ColorRef textColour = platform::clWhite,
                      const QString& face = QStringLiteral("AR PL UKai TW"))
{
    // Every call makes a new canvas on a new copy of the picture, and only the cache lives on from
    // call to call. The font and colours are set just as in drawn, so any difference in pixels
    // comes from the cache.
    platform::Canvas canvas(&picture);
    platform::LogFont font = captionFont(height);
    font.faceName = face;
    canvas.setFont(font);
    canvas.setTextColor(textColour);
    cache.draw(canvas, at.x(), at.y(), text, style, height);
    return picture;
}

struct KeptCase {
    const char* name;
    CaptionStyle style;
    PixelFormat format;
    // Height of the caption and also the unit for the picture and the steps: the picture is 6
    // heights wide and 2 high, so each case crosses the edges in the same way.
    int height;
};

class KeptLayers : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptLayers, EveryStepIsPixelForPixelAFreshDraw)
{
    const KeptCase& c = GetParam();
    const int width = c.height * 6;
    const int height = c.height * 2;
    const Bitmap clean = testing_support::makeTestPicture(width, height, c.format);
    render::CaptionCache cache;
    // Steps inside the picture, then across its left, top, right and bottom
    // edges and back in.
    const std::vector<QPoint> steps{{c.height / 4, c.height / 3},  {c.height / 4 + 3, c.height / 3 + 2},
                                    {c.height / 2, c.height / 2},  {-c.height, c.height / 2},
                                    {-c.height - 1, c.height / 2}, {c.height / 2, -c.height / 2},
                                    {width - c.height * 2, c.height / 2}, {c.height, height - c.height / 3},
                                    {c.height / 2 + 1, c.height / 2 + 1}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const QPoint at = steps[i];
        const Bitmap kept = drawnWithCache(cache, clean, at, c.height, kCaption, c.style);
        ASSERT_TRUE(samePixels(kept, drawn(clean, at.x(), at.y(), c.height, kCaption, c.style)))
            << "step " << i << " at " << at.x() << "," << at.y();
        // Rules out a step where the kept and the fresh draw agree only because neither painted
        // anything.
        ASSERT_FALSE(kept == clean) << "step " << i;
        // The first three steps, 0 to 2, stay inside the picture and must share a single render.
        // The count is not checked for the later steps, which cross the edges; there only the
        // pixels have to match.
        if (i == 2) {
            EXPECT_EQ(cache.renders(), 1) << "moves inside the picture only paint the kept masks";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    StylesFormatsSizes, KeptLayers,
    ::testing::Values(KeptCase{"plain_rgb_28", {}, PixelFormat::Bgr24, 28},
                      KeptCase{"outline_rgb_28", {true, false, kRed}, PixelFormat::Bgr24, 28},
                      KeptCase{"shadow_rgb_28", {false, true, 0xC80000}, PixelFormat::Bgr24, 28},
                      KeptCase{"both_rgb_28", {true, true, platform::clBlack}, PixelFormat::Bgr24, 28},
                      KeptCase{"plain_paletted_28", {}, PixelFormat::Indexed8, 28},
                      KeptCase{"outline_paletted_28", {true, false, kRed}, PixelFormat::Indexed8, 28},
                      KeptCase{"shadow_paletted_28", {false, true, 0xC80000}, PixelFormat::Indexed8, 28},
                      KeptCase{"both_paletted_28", {true, true, platform::clBlack}, PixelFormat::Indexed8, 28},
                      KeptCase{"plain_rgb_200", {}, PixelFormat::Bgr24, 200},
                      KeptCase{"outline_rgb_200", {true, false, kRed}, PixelFormat::Bgr24, 200},
                      KeptCase{"shadow_rgb_200", {false, true, 0xC80000}, PixelFormat::Bgr24, 200},
                      KeptCase{"both_rgb_200", {true, true, platform::clBlack}, PixelFormat::Bgr24, 200},
                      KeptCase{"plain_paletted_200", {}, PixelFormat::Indexed8, 200},
                      KeptCase{"both_paletted_200", {true, true, platform::clBlack}, PixelFormat::Indexed8, 200},
                      KeptCase{"both_16_bits_28", {true, true, kRed}, PixelFormat::Rgb565, 28}),
    [](const auto& info) { return std::string(info.param.name); });

// What differs from the last draw, applied to a text colour, a style, a face,
// a caption height and a text.
struct Change {
    // The only field without a default. The others start as the common caption, so
    // Change{"before"} is that caption and a case has to set only what differs from it.
    const char* name;
    ColorRef textColour = platform::clWhite;
    CaptionStyle style{true, true, platform::clBlack};
    QString face = QStringLiteral("AR PL UKai TW");
    int height = 40;
    QString text = kCaption;
};

class KeptLayersChange : public ::testing::TestWithParam<Change> {};

TEST_P(KeptLayersChange, RendersAnewAndDrawsWhatAFreshDrawDoes)
{
    const Change before{"before"};
    const Change& after = GetParam();
    const Bitmap clean = testing_support::makeTestPicture(400, 160);
    render::CaptionCache cache;
    drawnWithCache(cache, clean, {10, 10}, before.height, before.text, before.style, before.textColour, before.face);
    drawnWithCache(cache, clean, {12, 14}, before.height, before.text, before.style, before.textColour, before.face);
    // Shows that the masks were really kept over a move. Without it a cache that renders on every
    // draw could not be told from one that reacts to the change.
    ASSERT_EQ(cache.renders(), 1);

    const QPoint at(30, 40);
    const Bitmap kept = drawnWithCache(cache, clean, at, after.height, after.text, after.style, after.textColour,
                                       after.face);
    // Holds for every kind of change, the text colour and style colour included. The count has to
    // be read before the last check of this test, which draws the old caption through the same
    // cache once more.
    EXPECT_EQ(cache.renders(), 2) << "a change renders the masks anew";
    Bitmap fresh = clean;
    platform::Canvas canvas(&fresh);
    platform::LogFont font = captionFont(after.height);
    font.faceName = after.face;
    canvas.setFont(font);
    canvas.setTextColor(after.textColour);
    render::drawStyledText(canvas, at.x(), at.y(), after.text, after.style, after.height);
    EXPECT_TRUE(samePixels(kept, fresh));
    // And a changed caption is not drawn as the old one was.
    EXPECT_FALSE(kept == drawnWithCache(cache, clean, at, before.height, before.text, before.style,
                                        before.textColour, before.face));
}

// Starts from the defaults and lets the function alter them, so each case differs from the first
// two draws only in what its function touches.
Change changed(const char* name, const std::function<void(Change&)>& change)
{
    Change c{name};
    change(c);
    return c;
}

// The new text has the same length as the old one and differs only in its last character, so
// comparing lengths would not notice it. Going from height 40 to 44 also changes the effects: 40 /
// 12 rounds to 3 and 44 / 12 to 4.
INSTANTIATE_TEST_SUITE_P(
    WhatChanged, KeptLayersChange,
    ::testing::Values(changed("text", [](Change& c) { c.text = QStringLiteral("布拉格風光"); }),
                      changed("face", [](Change& c) { c.face = QStringLiteral("WenQuanYi Micro Hei"); }),
                      changed("text_colour", [](Change& c) { c.textColour = kRed; }),
                      changed("style_colour", [](Change& c) { c.style.colour = kRed; }),
                      changed("outline_off", [](Change& c) { c.style.outline = false; }),
                      changed("shadow_off", [](Change& c) { c.style.shadow = false; }),
                      changed("plain", [](Change& c) { c.style = {}; }),
                      changed("size", [](Change& c) { c.height = 44; })),
    [](const auto& info) { return std::string(info.param.name); });

// An empty text and a caption far right of a picture 100 wide both leave the pixels alone, and
// neither may cost a render.
TEST(KeptLayers, NothingShownDrawsNothingAndKeepsNothing)
{
    const Bitmap clean = whitePicture(100, 50);
    render::CaptionCache cache;
    EXPECT_TRUE(drawnWithCache(cache, clean, {10, 10}, 28, QString(), {true, true, 0}) == clean);
    EXPECT_TRUE(drawnWithCache(cache, clean, {5000, 10}, 28, kCaption, {true, true, 0}) == clean);
    EXPECT_EQ(cache.renders(), 0);
}

// ---- Painting layers ----

// The blending as it has always been, one pixel at a time through the
// picture's own conversions: the reference for the quicker ways.
Bitmap referencePaint(Bitmap picture, const QRect& area, const std::vector<platform::Canvas::Layer>& layers)
{
    const QRect inside = area.intersected(QRect(0, 0, picture.width(), picture.height()));
    // Blends one channel and rounds to the nearest value, which is what the 127 is for. A top of
    // 200 over 100 with alpha 128 gives (25600 + 12700 + 127) / 255 = 150.
    const auto mix = [](int top, int bottom, int a) { return (top * a + bottom * (255 - a) + 127) / 255; };
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Stays unset until a layer covers the pixel. The result is written once, after all
            // layers, so a 16-bit or paletted picture rounds the colour a single time, and a pixel
            // that no layer touches is not written at all.
            std::optional<platform::Rgb> colour;
            for (const platform::Canvas::Layer& layer : layers) {
                // The mask is indexed from the area's own corner, not from the clipped one. With
                // the area starting at -30, picture column 0 reads mask column 30.
                const int a = layer.alpha->constScanLine(y - area.top())[x - area.left()];
                const platform::Rgb top = platform::rgbFromColorRef(layer.colour);
                if (a == 0)
                    continue;
                if (a == 255) {
                    colour = top;
                    continue;
                }
                // The first partial layer blends with the picture; later ones blend with the
                // colour gathered so far, not yet converted to the picture's format.
                const platform::Rgb under = colour ? *colour : picture.pixel(x, y);
                colour = platform::makeRgb(mix(platform::redOf(top), platform::redOf(under), a),
                                           mix(platform::greenOf(top), platform::greenOf(under), a),
                                           mix(platform::blueOf(top), platform::blueOf(under), a));
            }
            if (colour)
                picture.setPixel(x, y, *colour);
        }
    return picture;
}

// Masks with runs of nothing, of full cover and of every partial value.
QImage layerMask(QSize size, unsigned seed)
{
    QImage mask(size, QImage::Format_Alpha8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // A fixed sequence from the seed, so every run tests the same masks. Unsigned
            // arithmetic wraps around by definition, which this step relies on.
            seed = seed * 1103515245u + 12345u;
            const unsigned kind = (seed >> 16) % 4;
            const int band = ((x / 9 + y / 5 + int(seed % 3)) % 4);
            // Band 0 gives no cover and band 1 full cover. In bands 2 and 3 a quarter of the kinds
            // give nothing and the others take a byte from the sequence, which can be any value
            // from 0 to 255.
            mask.scanLine(y)[x] = uchar(band == 0 ? 0 : band == 1 ? 255 : kind == 0 ? 0 : (seed >> 8) & 0xFF);
        }
    return mask;
}

class LayerPainting : public ::testing::TestWithParam<std::tuple<PixelFormat, int>> {};

TEST_P(LayerPainting, QuickWaysBlendAsEachPixelAlwaysWas)
{
    const auto [format, count] = GetParam();
    const Bitmap clean = testing_support::makeTestPicture(120, 70, format);
    const QSize size(64, 40);
    std::vector<QImage> masks;
    for (int i = 0; i < count; ++i)
        masks.push_back(layerMask(size, unsigned(17 + 31 * i)));
    const ColorRef colours[] = {0x102030, kRed, 0xFFFFFF, 0x00C800};
    // The layers point into the vector of masks, so all masks are added before the first address
    // is taken; a later push_back could move them and leave the pointers dangling.
    std::vector<platform::Canvas::Layer> layers;
    for (int i = 0; i < count; ++i)
        layers.push_back({&masks[std::size_t(i)], colours[i % 4]});
    // Made once from size and layers and then used at all four places, so the plan must not depend
    // on where it is painted.
    const platform::Canvas::LayerPlan plan = platform::Canvas::planLayers(size, layers);

    // Inside, and across each edge of the picture.
    for (const QPoint at : {QPoint(20, 15), QPoint(-30, 10), QPoint(80, 50), QPoint(10, -25)}) {
        // The masks are 64 by 40 on a picture of 120 by 70. The first place fits, (-30, 10) is cut
        // on the left, (80, 50) on the right and below, and (10, -25) above.
        const QRect area(at, size);
        const Bitmap expected = referencePaint(clean, area, layers);
        Bitmap painted = clean;
        platform::Canvas(&painted).paintLayers(area, layers);
        EXPECT_TRUE(samePixels(painted, expected)) << "paintLayers at " << at.x() << "," << at.y();
        Bitmap planned = clean;
        platform::Canvas planning(&planned);
        planning.paintPlanned(area, plan, layers);
        EXPECT_TRUE(samePixels(planned, expected)) << "paintPlanned at " << at.x() << "," << at.y();
        // The drawn area is the clipped one, whatever the masks hold: at (80, 50) it is 40 by 20.
        EXPECT_EQ(planning.drawnArea(), area.intersected(QRect(0, 0, clean.width(), clean.height())));
    }
    // Each paint began with a copy of the clean picture. If a quick way wrote into pixels that a
    // copy still shares with it, the change would show here.
    EXPECT_TRUE(samePixels(clean, testing_support::makeTestPicture(120, 70, format))) << "the shared pixels stay";
}

// Four formats times one to four layers give 16 cases. The tuple holds the format first and the
// count second, the order in which both the test and the name generator take it apart.
INSTANTIATE_TEST_SUITE_P(FormatsAndLayers, LayerPainting,
                         ::testing::Combine(::testing::Values(PixelFormat::Bgr24, PixelFormat::Bgrx32,
                                                              PixelFormat::Rgb565, PixelFormat::Indexed8),
                                            ::testing::Values(1, 2, 3, 4)),
                         [](const auto& info) {
                             return "bits" + std::to_string(int(std::get<0>(info.param))) + "_layers"
                                 + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
