/*
 * Tests the sharing of a width among a caption's characters, and the copy that remembers what lies
 * under the selection frame. The frame tests paint two pictures from the same start, one with
 * frames and one without, and ask FramelessCopy to turn the first into the second. The copy must
 * be given the area before a frame is drawn and each caption painted afterwards, in order; the
 * helpers drawFrame() and paintSquare() do this. Comparisons are of whole pictures, so one wrong
 * pixel fails.
 */
#include "core/canvas.h"
#include "render/caption_style.h"
#include "render/frameless_copy.h"
#include "render/text_metrics.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct CharSizeCase {
    const char* name;
    std::string text;
    std::int32_t width;
    // Empty when the text has no characters to share the width, which is not the same as a share
    // of 0.
    std::optional<std::int32_t> expected;
};

class CharSizeTest : public ::testing::TestWithParam<CharSizeCase> {};

TEST_P(CharSizeTest, SharesTheWidthAmongTheCharacters)
{
    EXPECT_EQ(render::charSize(GetParam().text, GetParam().width, platform::CodePage::Big5), GetParam().expected);
}

const std::string kCaptionBig5 = "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA";  // five characters

// The division drops the fraction: 124 / 5 gives 24, and -7 / 5 gives -1, where rounding down
// would give -2.
INSTANTIATE_TEST_SUITE_P(
    Widths, CharSizeTest,
    ::testing::Values(CharSizeCase{"exact", kCaptionBig5, 125, 25}, CharSizeCase{"truncated", kCaptionBig5, 124, 24},
                      CharSizeCase{"negative_toward_zero", kCaptionBig5, -7, -1},
                      CharSizeCase{"zero_width", kCaptionBig5, 0, 0}, CharSizeCase{"ascii", "Wg", 51, 25},
                      CharSizeCase{"empty_text_has_no_share", "", 125, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- The pixels under the selection frame, kept without it ----

namespace {

using platform::Bitmap;
using platform::PixelFormat;

// A picture whose neighbouring pixels differ, so that a kept area put back one pixel off would
// show. It is painted in 24 bits and then converted to the format asked for.
Bitmap gradient(int width, int height, PixelFormat format)
{
    Bitmap picture(width, height, PixelFormat::Bgr24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, platform::makeRgb(x * 7, y * 11, (x + y) * 3));
    if (format == PixelFormat::Bgr24)
        return picture;
    // The first component counts up with the index, so no two palette entries are alike.
    platform::Palette palette;
    for (int i = 0; i < platform::paletteCapacity(format); ++i)
        palette.push_back(platform::makeRgb(i, 255 - i, (i * 5) & 0xFF));
    return platform::convertFormat(picture, format, palette);
}

// Draws the frame as the window does: the area kept first, then the outline.
void drawFrame(render::FramelessCopy& copy, Bitmap& picture, const QRect& box)
{
    platform::Canvas canvas(&picture);
    // Has to come before the drawing, or the frame's own pixels would be kept. QRect's right() is
    // the last column inside, so + 1 gives the end edge: for QRect(10, 8, 20, 12) right() is 29
    // and the edge 30.
    copy.keepBefore(picture, canvas.outlineArea(box.left(), box.top(), box.right() + 1, box.bottom() + 1));
    // Without a fill, Rectangle() draws just the outline and leaves the pixels inside alone.
    canvas.brush.style = platform::BrushStyle::Clear;
    canvas.pen.color = platform::clRed;
    canvas.Rectangle(box.left(), box.top(), box.right() + 1, box.bottom() + 1);
}

// A half-covering square of `colour` painted on the picture as a caption's
// layers are, and handed to the kept pixels (when given) as the window does.
void paintSquare(render::FramelessCopy* copy, Bitmap& picture, const QRect& square, platform::ColorRef colour)
{
    render::CaptionLayers layers{square, QImage(square.size(), QImage::Format_Alpha8), {}, {}};
    // About half of 255: the result depends on the pixels beneath, so a layer left out, painted
    // twice or in the wrong order changes the colour.
    layers.glyphs.fill(128);
    platform::Canvas canvas(&picture);
    canvas.setTextColor(colour);
    render::paintCaptionLayers(canvas, layers, square, platform::clBlack);
    if (copy)
        copy->addCaption({layers, square, colour, platform::clBlack, nullptr});
}

struct FramelessCase {
    const char* name;
    PixelFormat format;
    QRect frame;
    // The default {} is an empty rectangle, which leaves the second frame out.
    QRect secondFrame;  // drawn while the first is on the picture, unless empty
};

class Frameless : public ::testing::TestWithParam<FramelessCase> {};

TEST_P(Frameless, PictureWithoutFrameIsThePictureNeverFramed)
{
    const FramelessCase& c = GetParam();
    Bitmap never = gradient(60, 40, c.format);
    Bitmap framed = never;
    render::FramelessCopy copy;
    EXPECT_TRUE(copy.withoutFrame(framed) == framed) << "nothing kept: the picture as it is";

    // Painting after a frame, over it and beside it, reaches both, in the
    // order painted; also when a second frame joins the kept area between.
    const QRect square(c.frame.left() - 2, c.frame.top() + 1, 6, 6);
    const QRect laterSquare = square.translated(3, 2);
    drawFrame(copy, framed, c.frame);
    paintSquare(&copy, framed, square, 0x00FF00);
    paintSquare(nullptr, never, square, 0x00FF00);
    if (!c.secondFrame.isEmpty())
        drawFrame(copy, framed, c.secondFrame);
    paintSquare(&copy, framed, laterSquare, 0xFF0000);
    paintSquare(nullptr, never, laterSquare, 0xFF0000);

    // Makes sure the frame did change the picture; otherwise the next check would prove nothing.
    EXPECT_FALSE(framed == never);
    EXPECT_TRUE(copy.withoutFrame(framed) == never);
    EXPECT_EQ(copy.withoutFrame(framed).format(), c.format);
    // Looked at in place: the same picture, and the framed one back after.
    const Bitmap framedBefore = framed;
    bool seenWithoutFrame = false;
    // The flag starts as false, so a look that is not carried out fails too.
    copy.lookWithoutFrame(framed, [&](const Bitmap& seen) { seenWithoutFrame = seen == never; });
    EXPECT_TRUE(seenWithoutFrame);
    EXPECT_TRUE(framed == framedBefore);

    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_TRUE(copy.withoutFrame(framed) == framed);
}

// The frame cut by the edges has three sides outside the 60 x 40 picture; its right side, at x =
// 24, is the one that shows.
INSTANTIATE_TEST_SUITE_P(
    Frames, Frameless,
    ::testing::Values(FramelessCase{"inside", PixelFormat::Bgr24, QRect(10, 8, 20, 12), {}},
                      FramelessCase{"paletted", PixelFormat::Indexed8, QRect(10, 8, 20, 12), {}},
                      FramelessCase{"sixteen_bits", PixelFormat::Rgb565, QRect(10, 8, 20, 12), {}},
                      FramelessCase{"cut_by_the_edges", PixelFormat::Bgr24, QRect(-5, -3, 30, 60), {}},
                      FramelessCase{"two_frames_joined", PixelFormat::Bgr24, QRect(10, 8, 20, 12), QRect(25, 15, 30, 20)},
                      // The second frame takes in pixels the first square was painted on.
                      FramelessCase{"joined_over_a_painting", PixelFormat::Bgr24, QRect(10, 8, 20, 12),
                                    QRect(4, 4, 30, 20)},
                      FramelessCase{"second_frame_inside", PixelFormat::Indexed8, QRect(10, 8, 20, 12),
                                    QRect(12, 10, 5, 5)},
                      // Frames one or two pixels across: their lines overlap.
                      FramelessCase{"thin_frames", PixelFormat::Bgr24, QRect(10, 8, 1, 12), QRect(8, 12, 20, 2)},
                      FramelessCase{"one_pixel_frames", PixelFormat::Rgb565, QRect(10, 8, 1, 1), QRect(9, 7, 2, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// A kept area belongs to the picture it came from. The smaller picture does not even reach it, and
// the other has the right size but another format; both must come back unchanged.
TEST(Frameless, APictureReplacedSinceIsLeftAlone)
{
    Bitmap picture = gradient(60, 40, PixelFormat::Bgr24);
    render::FramelessCopy copy;
    drawFrame(copy, picture, QRect(30, 20, 25, 15));
    const Bitmap smaller = gradient(20, 10, PixelFormat::Bgr24);
    EXPECT_TRUE(copy.withoutFrame(smaller) == smaller);
    const Bitmap otherFormat = gradient(60, 40, PixelFormat::Indexed8);
    EXPECT_TRUE(copy.withoutFrame(otherFormat) == otherFormat);
}

// Looking takes the frame off the picture itself for a moment, so it must be put back on the way
// out through an exception too, and the exception must still reach the caller.
TEST(Frameless, ALookThatThrowsStillGetsTheFrameBack)
{
    Bitmap framed = gradient(60, 40, PixelFormat::Bgr24);
    render::FramelessCopy copy;
    drawFrame(copy, framed, QRect(10, 8, 20, 12));
    const Bitmap framedBefore = framed;
    EXPECT_THROW(copy.lookWithoutFrame(framed, [](const Bitmap&) { throw std::runtime_error("look failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(framed == framedBefore);
}

}  // namespace
