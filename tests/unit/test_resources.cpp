/*
 * Checks the pictures built into the program, both as decoded images and as raw bytes of the
 * stored bitmap files. The small glyph is compared pixel by pixel with a grid of letters, while
 * the large picture is judged by header fields, by average colours over regions and by its number
 * of distinct colours. Icons are judged by sorting their pixels into transparent and opaque ones
 * and holding the opaque colours against a palette or limits. Each test fetches its picture
 * afresh, so they can run in any order.
 */
#include "core/bitmap.h"
#include "resources/builtin.h"

#include <QFile>
#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using platform::blueOf;
using platform::greenOf;
using platform::redOf;

namespace {

// The colour button's glyph, pixel by pixel. W white, g grey, f the button
// face (212, 208, 200), k black; squares R red, Y yellow, B blue, m grey,
// w white, K black, G green, C cyan, M magenta.
const char* const kGlyphRows[20] = {
    "WWWWWWWWWWWWWWWWWWWf",
    "WRRRRRkYYYYYkBBBBBgf",
    "WRRRRRkYYYYYkBBBBBgf",
    "WRRRRRkYYYYYkBBBBBgf",
    "WRRRRRkYYYYYkBBBBBgf",
    "WRRRRRkYYYYYkBBBBBgf",
    "Wkkkkkkkkkkkkkkkkkgf",
    "WmmmmmkwwwwwkKKKKKgf",
    "WmmmmmkwwwwwkKKKKKgf",
    "WmmmmmkwwwwwkKKKKKgf",
    "WmmmmmkwwwwwkKKKKKgf",
    "WmmmmmkwwwwwkKKKKKgf",
    "Wkkkkkkkkkkkkkkkkkgf",
    "WGGGGGkCCCCCkMMMMMgf",
    "WGGGGGkCCCCCkMMMMMgf",
    "WGGGGGkCCCCCkMMMMMgf",
    "WGGGGGkCCCCCkMMMMMgf",
    "WGGGGGkCCCCCkMMMMMgf",
    "Wggggggggggggggggggf",
    "ffffffffffffffffffff",
};

const QRgb kFace = qRgb(212, 208, 200);

// Turns a grid letter into its colour. qRgb sets alpha to 255, so a glyph pixel must also be
// opaque to match.
QRgb glyphColour(char code)
{
    static const std::map<char, QRgb> colours = {
        {'W', qRgb(255, 255, 255)}, {'w', qRgb(255, 255, 255)}, {'g', qRgb(128, 128, 128)},
        {'m', qRgb(128, 128, 128)}, {'f', kFace},                {'k', qRgb(0, 0, 0)},
        {'K', qRgb(0, 0, 0)},       {'R', qRgb(255, 0, 0)},      {'Y', qRgb(255, 255, 0)},
        {'B', qRgb(0, 0, 255)},     {'G', qRgb(0, 255, 0)},      {'C', qRgb(0, 255, 255)},
        {'M', qRgb(255, 0, 255)},
    };
    // at() throws for a letter that has no entry, so a typing slip in the grid fails the test
    // instead of passing as some colour.
    return colours.at(code);
}

// Reads an unsigned number of up to four bytes, starting with the last and highest byte. C4 0E 00
// 00 gives 0, 0, 0x0E and then 0x0EC4, which is 3780. The cast to uint8_t keeps a byte of 0x80 or
// more from being sign-extended over the higher bits. The caller must know that offset + size lies
// within the bytes.
std::uint32_t littleEndian(const QByteArray& bytes, int offset, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[offset + i]);
    return value;
}

// Holds all four channels, so comparing two descriptions is as strict as comparing the colours,
// and a failure prints readable numbers.
std::string describe(QRgb colour)
{
    return "(" + std::to_string(qRed(colour)) + ", " + std::to_string(qGreen(colour)) + ", "
        + std::to_string(qBlue(colour)) + ", alpha " + std::to_string(qAlpha(colour)) + ")";
}

TEST(ColourGlyph, EveryPixelMatchesTheGrid)
{
    const QImage glyph = resources::colourGlyph();
    // The loop reads a fixed 20 by 20 pixels, so another size must stop the test here.
    ASSERT_EQ(glyph.size(), QSize(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(describe(glyph.pixel(x, y)), describe(glyphColour(kGlyphRows[y][x])))
                << "pixel (" << x << ", " << y << ")";
}

TEST(ColourGlyph, IsStoredWith24BitsPerPixel)
{
    // Reads the file itself, since a decoded image need not have the depth of the file it came
    // from.
    QFile file(":/colour_glyph.bmp");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 14 bytes of file header and 40 of information header: the header field read below lies
    // within them.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(littleEndian(bytes, 28, 2), 24u);
}

TEST(ColourGlyph, ButtonShowsTheOuterRowAndColumnTransparent)
{
    const QImage glyph = resources::colourGlyph();
    const QImage shown = resources::colourButtonIcon().pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(20, 20));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool outer = x == 19 || y == 19;
            EXPECT_EQ(qAlpha(shown.pixel(x, y)), outer ? 0 : 255) << "pixel (" << x << ", " << y << ")";
            if (!outer) {
                // Alpha is masked off because it was checked above; only the colour has to agree
                // with the glyph.
                EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFFu, glyph.pixel(x, y) & 0xFFFFFFu) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(DefaultPicture, Is690By404With24BitsAt3780PixelsPerMetre)
{
    const platform::Bitmap picture = resources::defaultPicture();
    EXPECT_EQ(picture.width(), 690);
    EXPECT_EQ(picture.height(), 404);
    EXPECT_EQ(picture.format(), platform::PixelFormat::Bgr24);
    // 3780 pixels per metre is about 96 to the inch: 3780 * 0.0254 = 96.01.
    EXPECT_EQ(picture.xPelsPerMeter, 3780);
    EXPECT_EQ(picture.yPelsPerMeter, 3780);
}

TEST(DefaultPicture, FileIsAnUncompressedBottomUpBitmap)
{
    QFile file(":/default_picture.bmp");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(littleEndian(bytes, 14, 4), 40u);                // information header size
    EXPECT_EQ(littleEndian(bytes, 18, 4), 690u);               // width
    EXPECT_EQ(littleEndian(bytes, 22, 4), 404u);               // positive height: bottom-up rows
    EXPECT_EQ(littleEndian(bytes, 28, 2), 24u);                // bits per pixel
    EXPECT_EQ(littleEndian(bytes, 30, 4), 0u);                 // no compression
    // Horizontal and then vertical pixels per metre.
    EXPECT_EQ(littleEndian(bytes, 38, 4), 3780u);
    EXPECT_EQ(littleEndian(bytes, 42, 4), 3780u);
    // Offset 10 holds the position of the first pixel byte; what follows it up to the end of the
    // file must be pixels alone.
    const std::uint32_t pixelsAt = littleEndian(bytes, 10, 4);
    // Rows are padded to a multiple of four bytes: 690 * 3 = 2070 becomes 2072, and 404 rows make
    // 837,088 bytes.
    EXPECT_EQ(std::uint32_t(bytes.size()) - pixelsAt, 2072u * 404u);
}

struct Averages {
    double red = 0, green = 0, blue = 0;
};

// Mean of each channel over a rectangle whose right and bottom edges are left out: 0, 0, 690, 40
// covers 27,600 pixels. The rectangle must hold at least one pixel, as the sums are divided by the
// count, and must lie within the picture.
Averages averageOver(const platform::Bitmap& picture, int left, int top, int right, int bottom)
{
    Averages sum;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const platform::Rgb c = picture.pixel(x, y);
            sum.red += redOf(c);
            sum.green += greenOf(c);
            sum.blue += blueOf(c);
            ++count;
        }
    }
    return {sum.red / count, sum.green / count, sum.blue / count};
}

TEST(DefaultPicture, ShowsSkyLawnAndAFlowerBed)
{
    const platform::Bitmap picture = resources::defaultPicture();

    const Averages sky = averageOver(picture, 0, 0, 690, 40);
    EXPECT_GT(sky.blue, sky.red + 60);
    EXPECT_GT(sky.blue, sky.green + 30);

    // Where the first caption goes: blue sky, dark enough for white text.
    const Averages caption = averageOver(picture, 100, 80, 226, 109);
    EXPECT_GT(caption.blue, caption.red + 50);
    // Weighted brightness, where white would give 255; below 190 white letters still stand out.
    EXPECT_LT(0.3 * caption.red + 0.59 * caption.green + 0.11 * caption.blue, 190);

    const Averages lawn = averageOver(picture, 100, 300, 600, 330);
    EXPECT_GT(lawn.green, lawn.red + 30);
    EXPECT_GT(lawn.green, lawn.blue + 30);

    // The front band is full of red and pink flowers.
    int flowers = 0;
    int band = 0;
    for (int y = 365; y < 404; ++y) {
        for (int x = 0; x < 690; ++x, ++band) {
            const platform::Rgb c = picture.pixel(x, y);
            // Adds 1 for a reddish pixel, otherwise 0. (200, 100, 120) counts, with leads of 100
            // over green and 80 over blue; white has no lead and does not.
            flowers += redOf(c) >= 150 && redOf(c) - greenOf(c) >= 60 && redOf(c) - blueOf(c) >= 30;
        }
    }
    // The band is 39 rows of 690, or 26,910 pixels, so at least 6728 of them must be flowers.
    EXPECT_GT(flowers, band / 4);
}

TEST(DefaultPicture, IsDetailedNotFlat)
{
    const platform::Bitmap picture = resources::defaultPicture();
    QSet<platform::Rgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    // The picture has 278,760 pixels; flat areas or a small palette would stay far below this many
    // colours.
    EXPECT_GT(colours.size(), 20000);
}

// Opaque pixels by colour; fails the test when a pixel is partly transparent.
std::map<QRgb, int> opaqueColours(const QImage& icon, int* transparent)
{
    std::map<QRgb, int> colours;
    *transparent = 0;
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) == 0)
                ++*transparent;
            else if (qAlpha(pixel) == 255)
                ++colours[pixel];
            else
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is partly transparent: " << describe(pixel);
        }
    }
    // Partly transparent pixels are in neither the map nor the count. ADD_FAILURE does not end the
    // scan, so each of them gets reported.
    return colours;
}

struct IconCase {
    const char* name;
    int index;
    std::vector<QRgb> palette;  // every figure colour, each of them used
};

class FontTypeIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(FontTypeIconTest, HasAnOpaqueFigureInItsColoursOnATransparentGround)
{
    const QImage icon = resources::fontTypeIcon(GetParam().index);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    ASSERT_TRUE(icon.hasAlphaChannel());
    int transparent = 0;
    const std::map<QRgb, int> colours = opaqueColours(icon, &transparent);
    // With the next line this leaves the figure between 31 and 170 of the 256 pixels.
    EXPECT_GT(transparent, 256 / 3);
    EXPECT_LT(transparent, 256 - 30);
    // The palette is checked both ways: no colour outside it here, and none of it missing in the
    // loop after.
    for (const auto& [colour, count] : colours) {
        const auto& palette = GetParam().palette;
        EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end()) << describe(colour);
    }
    for (QRgb expected : GetParam().palette)
        EXPECT_TRUE(colours.contains(expected)) << "missing " << describe(expected);
    // Corners opposite the figure stay clear.
    EXPECT_EQ(qAlpha(icon.pixel(15, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 15)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothMarks, FontTypeIconTest,
    ::testing::Values(
        IconCase{"raster", 0, {qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(0, 0, 0), qRgb(0, 128, 128)}},
        IconCase{"truetype", 1, {qRgb(0, 153, 153), qRgb(153, 0, 153)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the mean positions of the two colours' pixels, which does not depend on the exact
// letter shapes.
TEST(FontTypeIcon, TealLetterSitsUpperLeftOfThePurpleOne)
{
    const QImage icon = resources::fontTypeIcon(1);
    QPointF teal, purple;
    int tealCount = 0, purpleCount = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (pixel == qRgb(0, 153, 153)) {
                teal += QPointF(x, y);
                ++tealCount;
            } else if (pixel == qRgb(153, 0, 153)) {
                purple += QPointF(x, y);
                ++purpleCount;
            }
        }
    }
    // Guards the divisions below against a count of zero.
    ASSERT_GT(tealCount, 0);
    ASSERT_GT(purpleCount, 0);
    teal /= tealCount;
    purple /= purpleCount;
    EXPECT_LT(teal.x() + 2, purple.x());
    // y grows downwards, so the smaller mean is the upper letter; it must lead by more than two
    // pixels.
    EXPECT_LT(teal.y() + 2, purple.y());
}

TEST(ApplicationIcon, Is32By32WithSixteenColoursAndAOneBitMask)
{
    const QIcon icon = resources::applicationIcon();
    ASSERT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    int transparent = 0;
    const std::map<QRgb, int> colours = opaqueColours(image, &transparent);
    // Sixteen is what a palette of four bits per pixel can hold.
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 4u);
    EXPECT_GT(transparent, 0);
    EXPECT_GT(1024 - transparent, 1024 / 2);
}

TEST(CheckMark, IsAGreenFigureOnATransparentGround)
{
    const QIcon icon = resources::checkMarkIcon();
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(16, 16));
    int opaqueGreen = 0;
    int transparent = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = image.pixel(x, y);
            transparent += qAlpha(pixel) == 0;
            // Green must lead both other channels by more than 40: (0, 128, 0) counts, a grey
            // never does.
            opaqueGreen += qAlpha(pixel) == 255 && qGreen(pixel) > qRed(pixel) + 40 && qGreen(pixel) > qBlue(pixel) + 40;
        }
    }
    EXPECT_GT(opaqueGreen, 20);
    EXPECT_GT(transparent, 256 / 2);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(15, 15)), 0);
}

}  // namespace
