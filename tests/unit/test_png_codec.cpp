// The fast PNG writer behind a paste, read back by Qt's PNG reader (which
// checks every chunk's CRC and the deflate stream's checksum).
#include "files/png_codec.h"
#include "core/exception.h"
#include "tests/support/printers.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// One picture to encode: its size and pixel format decide the row length and how the data splits
// into blocks.
struct PngCase {
    const char* name;
    int width;
    int height;
    PixelFormat format;
};

class FastPng : public ::testing::TestWithParam<PngCase> {};

// Encodes a picture and compares each pixel with what Qt reads from the bytes.
TEST_P(FastPng, DecodesToTheSamePixels)
{
    const PngCase& c = GetParam();
    Bitmap picture = testing_support::makeTestPicture(c.width, c.height, c.format);
    if (c.format == PixelFormat::Bgrx32)
        picture.row(0)[3] = 0x5A;  // the unused byte is left out whatever it holds
    const std::vector<std::uint8_t> bytes = files::encodePngFast(picture);
    // Qt gives a null image for data it cannot read, so the size check below also catches a broken
    // file.
    const QImage read =
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "png");
    ASSERT_EQ(read.size(), QSize(c.width, c.height));
    EXPECT_FALSE(read.hasAlphaChannel());
    // Differences are counted and checked once, so a bad picture gives one failure instead of
    // thousands. The mask drops the alpha byte, which Qt sets to 0xFF for opaque pixels.
    int differing = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            differing += (read.pixel(x, y) & 0xFFFFFFu) != picture.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// 37 pixels of three bytes make 111, no multiple of four, so padding bytes written by mistake
// would shift the rows. 701 x 503 gives 2104 bytes a row with the filter byte, over a million in
// all, while a stored block holds at most 65535.
INSTANTIATE_TEST_SUITE_P(Pictures, FastPng,
                         ::testing::Values(PngCase{"rgb24", 64, 48, PixelFormat::Bgr24},
                                           PngCase{"rgb24_odd_width", 37, 5, PixelFormat::Bgr24},
                                           PngCase{"one_pixel", 1, 1, PixelFormat::Bgr24},
                                           PngCase{"rgbx32", 37, 9, PixelFormat::Bgrx32},
                                           // Several chunks of several stored blocks, the last ones short.
                                           PngCase{"many_chunks", 701, 503, PixelFormat::Bgr24}),
                         [](const auto& info) { return std::string(info.param.name); });

// encodesPngFast() and encodePngFast() must agree: a format the first denies makes the second
// throw.
TEST(FastPng, OtherFormatsAndEmptyPicturesAreRefused)
{
    for (const PixelFormat format : {PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8,
                                     PixelFormat::Rgb555, PixelFormat::Rgb565}) {
        EXPECT_FALSE(files::encodesPngFast(format));
        EXPECT_THROW(files::encodePngFast(testing_support::makeTestPicture(8, 8, format)), platform::Exception);
    }
    EXPECT_THROW(files::encodePngFast(Bitmap()), platform::Exception);
}

}  // namespace
