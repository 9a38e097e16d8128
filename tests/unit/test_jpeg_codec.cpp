// The JPEG codec, checked against libjpeg-turbo's own djpeg and cjpeg (the
// reference for the exact settings) and against ImageMagick's convert.
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "core/exception.h"
#include "tests/support/codec_checks.h"
#include "tests/support/libjpeg_encoder.h"
#include "tests/support/ppm.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

using namespace platform;
using namespace testing_support;

namespace {

using testing_support::PrintTo;

// Holds the codec's results against those of cjpeg, djpeg and ImageMagick: the tools write files
// into a TempDir, and the comparison is exact where the settings can match and within a tolerance
// where ImageMagick renders. Parameterised cases carry the tools' options beside the codec options
// that must mean the same, so both have to change together. CMYK input is built in memory with
// libjpeg, and its Adobe segment is verified before the decoder sees it. Error tests compare
// message text, built from libjpeg's message code, for empty, damaged and oversized input.
std::string jpegError(int code)
{
    return "JPEG error #" + std::to_string(code);
}

// ==== JPEG: decoding exactly as djpeg does with the same settings ====

struct JpegDecodeCase {
    const char* name;
    QStringList cjpegOptions;
    // Has to describe the same decoding as options below: djpeg's output is the reference, so a
    // setting given on one side only shows up as differing pixels.
    QStringList djpegOptions;
    files::JpegDecodeOptions options;
    // Indexed8 also switches on the palette checks at the end of the test.
    PixelFormat expectedFormat;
};

class JpegDecode : public ::testing::TestWithParam<JpegDecodeCase> {};

TEST_P(JpegDecode, MatchesDjpegPixelForPixel)
{
    const JpegDecodeCase& c = GetParam();
    TempDir dir;
    writePpm(dir.file("source.ppm"), makeTestPicture(75, 51));
    const QString jpeg = dir.file("photo.jpg");
    runImageTool("cjpeg", c.cjpegOptions + QStringList{"-outfile", jpeg, dir.file("source.ppm")});
    runImageTool("djpeg", c.djpegOptions + QStringList{"-bmp", "-outfile", dir.file("reference.bmp"), jpeg});

    const Bitmap decoded = files::loadJpegFile(jpeg.toStdString(), c.options);
    const Bitmap reference = files::loadBmpFile(dir.file("reference.bmp").toStdString());
    EXPECT_EQ(decoded.format(), c.expectedFormat);
    expectSamePixels(decoded, reference);
    // The colours agree by now; this part is stricter and wants the same index for each pixel,
    // since two palettes can show equal colours through different indices.
    if (c.expectedFormat == PixelFormat::Indexed8) {
        // djpeg pads its colour table to 256 entries; the levels themselves agree.
        EXPECT_LE(decoded.palette().size(), 236u);
        // With the bound above, 201 to 236 levels pass. The upper number is the one given to djpeg
        // as -colors in the grayscale cases.
        EXPECT_GT(decoded.palette().size(), 200u);
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = 0; x < decoded.width(); ++x)
                ASSERT_EQ(decoded.paletteIndexAt(x, y), reference.paletteIndexAt(x, y));
        for (Rgb level : decoded.palette())
            EXPECT_TRUE(redOf(level) == greenOf(level) && greenOf(level) == blueOf(level));
    }
}

// Needed on the djpeg side because its default is an integer DCT, whose rounding differs from the
// float one in single levels.
const QStringList kFloatDct = {"-dct", "float"};
// The first two values pair with djpeg's -scale 1/2 in the HalfSize case; changing the ratio here
// means changing it there.
const files::JpegDecodeOptions kHalfSize{1, 2, true, true};

INSTANTIATE_TEST_SUITE_P(
    Variants, JpegDecode,
    ::testing::Values(
        JpegDecodeCase{"Baseline420", {"-quality", "85"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"Baseline444", {"-quality", "90", "-sample", "1x1"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"Baseline422", {"-quality", "75", "-sample", "2x1"}, kFloatDct, {}, PixelFormat::Bgr24},
        // Block smoothing shows in progressive files.
        JpegDecodeCase{"Progressive", {"-quality", "60", "-progressive"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"Grayscale", {"-grayscale"}, kFloatDct + QStringList{"-colors", "236"}, {}, PixelFormat::Indexed8},
        JpegDecodeCase{"GrayscaleProgressive", {"-grayscale", "-progressive"}, kFloatDct + QStringList{"-colors", "236"}, {}, PixelFormat::Indexed8},
        JpegDecodeCase{"HalfSize", {"-quality", "85"}, kFloatDct + QStringList{"-scale", "1/2"}, kHalfSize, PixelFormat::Bgr24},
        JpegDecodeCase{"Arithmetic", {"-quality", "85", "-arithmetic"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"ArithmeticProgressive", {"-arithmetic", "-progressive"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"RestartEveryRow", {"-quality", "85", "-restart", "1"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"RestartEveryThreeBlocks", {"-restart", "3B", "-sample", "1x1"}, kFloatDct, {}, PixelFormat::Bgr24},
        JpegDecodeCase{"RestartGrayscale", {"-grayscale", "-restart", "2B"}, kFloatDct + QStringList{"-colors", "236"}, {}, PixelFormat::Indexed8}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares its suite name with the parameterised tests without a clash, because those run as
// Variants/JpegDecode. A filter of JpegDecode.* therefore picks only the plain tests.
TEST(JpegDecode, CutFileDecodesAsLibjpegFillsIt)
{
    TempDir dir;
    writePpm(dir.file("source.ppm"), makeTestPicture(64, 64));
    runImageTool("cjpeg", {"-quality", "90", "-outfile", dir.file("whole.jpg"), dir.file("source.ppm")});
    Bytes file = readBytes(dir.file("whole.jpg"));
    // Half the bytes keep the header and the first part of the scan. libjpeg ends such data with
    // an end marker of its own and fills the rest, so decoder and djpeg must fill alike.
    file.resize(file.size() / 2);
    writeBytes(dir.file("cut.jpg"), file);
    // djpeg ends with a warning status on a file cut short; this is the one tool call here with
    // true as its last argument.
    runImageTool("djpeg", {"-dct", "float", "-bmp", "-outfile", dir.file("reference.bmp"), dir.file("cut.jpg")}, true);

    const Bitmap decoded = files::decodeJpeg(file);
    EXPECT_EQ(decoded.width(), 64);
    EXPECT_EQ(decoded.height(), 64);
    expectSamePixels(decoded, files::loadBmpFile(dir.file("reference.bmp").toStdString()));
}

TEST(JpegDecode, CmykFilesBecomeRgb)
{
    TempDir dir;
    const Bitmap source = makeTestPicture(48, 32);
    writePpm(dir.file("source.ppm"), source);
    runImageTool("convert", {dir.file("source.ppm"), "-colorspace", "CMYK", "-quality", "100", dir.file("cmyk.jpg")});
    const Bitmap decoded = files::loadJpegFile(dir.file("cmyk.jpg").toStdString());
    EXPECT_EQ(decoded.format(), PixelFormat::Bgr24);
    // ImageMagick's own rendering uses other DCT settings: close, not equal.
    expectSamePixels(decoded, renderedByImageMagick(dir, dir.file("cmyk.jpg")), 6);
}

// The start-of-frame marker's precision byte set to 12 bits: a 12-bit file,
// which this 8-bit build of the library refuses with its own message code.
TEST(JpegDecode, TwelveBitFilesGiveTheirJpegError)
{
    Bytes file = files::encodeJpeg(makeTestPicture(16, 16));
    static constexpr std::uint8_t kStartOfFrame[] = {0xFF, 0xC0};
    const auto frame = std::search(file.begin(), file.end(), std::begin(kStartOfFrame), std::end(kStartOfFrame));
    // Must stop the test: the next lines index from frame, which is not possible at the end
    // iterator.
    ASSERT_NE(frame, file.end());
    // The marker takes two bytes and the length two more, so precision is at offset 4. Finding 8
    // there shows that the match is the frame header and not two equal bytes elsewhere.
    ASSERT_EQ(frame[4], 8);
    frame[4] = 12;
    EXPECT_EQ(messageOf([&] { files::decodeJpeg(file); }), jpegError(JERR_BAD_PRECISION));
    // Reading only the size has to fail with the same code as decoding, and so does loading from a
    // file below.
    EXPECT_EQ(messageOf([&] { files::jpegPictureSize(file); }), jpegError(JERR_BAD_PRECISION));
    TempDir dir;
    writeBytes(dir.file("deep.jpg"), file);
    EXPECT_EQ(messageOf([&] { files::loadJpegFile(dir.file("deep.jpg").toStdString()); }),
              jpegError(JERR_BAD_PRECISION));
}

// The Adobe segment of a JPEG: its colour transform byte, or -1 without one.
int adobeTransform(const Bytes& jpeg)
{
    // Starts after the two bytes of SOI and goes from segment to segment. It ends at SOS (0xDA),
    // at a byte that is not 0xFF, or when fewer than four bytes are left for a marker and its
    // length.
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        // APP14 with at least 14 bytes: 2 of length, 5 of "Adobe", 6 of version and flags, 1 of
        // transform. At length 14 the transform is thus the segment's last byte, at + 15.
        if (jpeg[at + 1] == 0xEE && length >= 14 && std::memcmp(jpeg.data() + at + 4, "Adobe", 5) == 0)
            return jpeg[at + 2 + length - 1];
        at += 2 + length;
    }
    return -1;
}

// A CMYK JPEG of the picture made with libjpeg, its inks stored inverted as
// Adobe's applications store them (0 is full ink), black taken out of the
// three colours.
Bytes cmykJpeg(const Bitmap& picture, J_COLOR_SPACE stored, bool adobeMarker)
{
    std::vector<std::uint8_t> inks(std::size_t(picture.width()) * std::size_t(picture.height()) * 4);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            std::uint8_t* pixel = &inks[(std::size_t(y) * std::size_t(picture.width()) + std::size_t(x)) * 4];
            const Rgb colour = picture.pixel(x, y);
            const int channels[3] = {redOf(colour), greenOf(colour), blueOf(colour)};
            // Black is what all three colours lack. For (200, 100, 50) it is 55, stored inverted
            // as 200.
            const int black = 255 - std::max({channels[0], channels[1], channels[2]});
            for (int c = 0; c < 3; ++c) {
                // Each ink is the rest of the darkness as a share of what black leaves, rounded.
                // For (200, 100, 50) that is 0, 128 and 191, stored as 255, 127 and 64. Pure black
                // would divide by zero, so it takes no coloured ink.
                const int ink = black == 255 ? 0 : ((255 - channels[c] - black) * 255 + (255 - black) / 2) / (255 - black);
                pixel[c] = std::uint8_t(255 - ink);
            }
            pixel[3] = std::uint8_t(255 - black);
        }
    try {
        return testing_support::encodeWithLibjpeg(inks.data(), picture.width(), picture.height(),
                                                  {.input = JCS_CMYK, .stored = stored, .quality = 100,
                                                   .fullSampling = true, .adobeMarker = adobeMarker});
    } catch (const std::runtime_error& error) {
        // The empty result makes the caller's ASSERT_FALSE(file.empty()) stop the test, so a file
        // that could not be made is never handed to the decoder.
        ADD_FAILURE() << "libjpeg could not write the CMYK file: " << error.what();
        return {};
    }
}

struct CmykCase {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobeMarker;
    int expectedTransform;  // -1: no Adobe segment
};

class JpegCmyk : public ::testing::TestWithParam<CmykCase> {};

// Print files store CMYK inverted, and say so in an Adobe segment. A CMYK
// file without one was stripped of it (libjpeg writes it with every CMYK
// file) and is read the same way, as ImageMagick reads it too.
TEST_P(JpegCmyk, DecodesToTheColoursItHolds)
{
    const CmykCase& c = GetParam();
    const Bitmap source = makeTestPicture(48, 32);
    const Bytes file = cmykJpeg(source, c.stored, c.adobeMarker);
    ASSERT_FALSE(file.empty());
    // Without this check a file that libjpeg wrote in another variant would still decode, and the
    // case would pass without covering what its name says.
    ASSERT_EQ(adobeTransform(file), c.expectedTransform) << "the file is not the intended variant";

    const Bitmap decoded = files::decodeJpeg(file);
    EXPECT_EQ(decoded.format(), PixelFormat::Bgr24);
    // CMYK rounding and the JPEG itself cost a few levels even at quality 100, so up to 4 are
    // allowed.
    expectSamePixels(decoded, source, 4);
    TempDir dir;
    writeBytes(dir.file("cmyk.jpg"), file);
    expectSamePixels(decoded, renderedByImageMagick(dir, dir.file("cmyk.jpg")), 4);
}

// The expected transform byte is 0 for plain CMYK and 2 for YCCK, as the Adobe segment defines it.
INSTANTIATE_TEST_SUITE_P(Variants, JpegCmyk,
                         ::testing::Values(CmykCase{"AdobeCmyk", JCS_CMYK, true, 0},
                                           CmykCase{"AdobeYcck", JCS_YCCK, true, 2},
                                           CmykCase{"CmykWithoutAdobeSegment", JCS_CMYK, false, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, CarriesTheResolution)
{
    TempDir dir;
    writePpm(dir.file("source.ppm"), makeTestPicture(8, 8));
    runImageTool("convert", {dir.file("source.ppm"), "-units", "PixelsPerInch", "-density", "300x150", dir.file("dpi.jpg")});
    const Bitmap decoded = files::loadJpegFile(dir.file("dpi.jpg").toStdString());
    // 300 / 0.0254 is 11811.02 and 150 / 0.0254 is 5905.51, so the second value also proves
    // rounding, where cutting off would give 5905. Unequal densities show that x and y are not
    // swapped.
    EXPECT_EQ(decoded.xPelsPerMeter, 11811);
    EXPECT_EQ(decoded.yPelsPerMeter, 5906);
}

TEST(JpegDecode, ErrorsCarryLibjpegsMessageCode)
{
    EXPECT_EQ(messageOf([] { files::decodeJpeg({}); }), jpegError(JERR_INPUT_EMPTY));
    // A BMP starts with "BM" where SOI is expected.
    EXPECT_EQ(messageOf([] { files::decodeJpeg(files::encodeBmp(makeTestPicture(8, 8))); }), jpegError(JERR_NO_SOI));
    // SOI and a lone 0xFF: a start, but no frame or scan after it.
    const Bytes header = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(messageOf([&] { files::decodeJpeg(header); }), jpegError(JERR_NO_IMAGE));

    // A header that claims 65500 x 65500 is refused before the pixels are allocated.
    Bytes file = files::encodeJpeg(makeTestPicture(16, 16));
    for (std::size_t at = 2; at + 9 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == 0xC0) {  // start of frame: height, width at +5, +7
            // 0xFFDC is 65500, the largest side libjpeg itself accepts. The refusal therefore
            // comes from the codec's own pixel limit and carries its text, not a libjpeg code.
            file[at + 5] = file[at + 7] = 0xFF;
            file[at + 6] = file[at + 8] = 0xDC;
            break;
        }
    EXPECT_EQ(messageOf([&] { files::decodeJpeg(file); }),
              "The picture is too large: 65500 x 65500 pixels is more than the 100 megapixels this program opens");

    TempDir dir;
    const std::string missing = dir.file("missing.jpg").toStdString();
    EXPECT_EQ(messageOf([&] { files::loadJpegFile(missing); }), "Cannot open file " + missing);
}

// ==== JPEG: encoding byte for byte as cjpeg does with the same settings ====

class JpegEncode : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(JpegEncode, IsByteIdenticalToCjpeg)
{
    TempDir dir;
    const Bitmap picture = makeTestPicture(67, 45, GetParam());
    writePpm(dir.file("source.ppm"), picture);
    runImageTool("cjpeg", {"-quality", "100", "-dct", "float", "-baseline", "-outfile", dir.file("reference.jpg"),
                      dir.file("source.ppm")});

    const Bytes encoded = files::encodeJpeg(picture);
    // Compared as a bool so that a mismatch does not print both files byte by byte.
    EXPECT_TRUE(encoded == readBytes(dir.file("reference.jpg")));

    const Bitmap back = files::decodeJpeg(encoded);
    EXPECT_EQ(back.format(), PixelFormat::Bgr24) << "always full colour, also from a paletted picture";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, JpegEncode,
                         ::testing::ValuesIn(kEveryFormat), formatName);

TEST(JpegEncode, OutgrowsTheFirstOutputBuffer)
{
    // Noise takes about two bytes a pixel, more than the encoder first reserves.
    Bitmap noise(300, 300, PixelFormat::Bgr24);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < noise.byteCount(); ++i) {
        // Unsigned arithmetic wraps, so the fixed start value gives the same noise on each run and
        // platform. The byte is taken from bit 16 up because the low bits of such a generator
        // repeat quickly.
        state = state * 1103515245u + 12345u;
        noise.bits()[i] = std::uint8_t(state >> 16);
    }
    TempDir dir;
    writePpm(dir.file("noise.ppm"), noise);
    runImageTool("cjpeg", {"-quality", "100", "-dct", "float", "-baseline", "-outfile", dir.file("reference.jpg"),
                      dir.file("noise.ppm")});
    const Bytes encoded = files::encodeJpeg(noise);
    // 155536 bytes. If the noise ever compressed below that, the test would no longer cover the
    // growing buffer, and this line says so.
    EXPECT_GT(encoded.size(), 300u * 300u + 65536u);
    EXPECT_TRUE(encoded == readBytes(dir.file("reference.jpg")));
}

TEST(JpegEncode, EmptyPictureIsALibjpegError)
{
    EXPECT_EQ(messageOf([] { files::encodeJpeg(Bitmap()); }), jpegError(JERR_EMPTY_IMAGE));
}

}  // namespace

namespace {

TEST(JpegDecode, ALowerPixelBudgetRefusesLargerPictures)
{
    const auto file = files::encodeJpeg(testing_support::makeTestPicture(64, 32));
    files::JpegDecodeOptions small;
    // One below the picture's 2048 pixels; the same file passes at exactly 2048 further down, so
    // the limit is inclusive.
    small.maxPixels = 64 * 32 - 1;
    try {
        files::decodeJpeg(file, small);
        FAIL() << "decoded past the budget";
    } catch (const platform::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
    }
    small.maxPixels = 64 * 32;
    EXPECT_EQ(files::decodeJpeg(file, small).width(), 64);
}

}  // namespace
