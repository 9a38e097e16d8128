// The readers of PNG, WebP, TIFF, HEIC and AVIF: every kind of picture each
// format stores, orientation, metadata carried into a JPEG save, damaged
// files, and which reader a file's name and content choose.
#include "files/jpeg_codec.h"
#include "files/metadata.h"
#include "files/picture_format.h"
#include "files/picture_readers.h"
#include "core/exception.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/picture_makers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;
using files::OpenFormat;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture formats under test, each with one case in nameOf(), make() and decode(). Heic and
// Avif share a maker and a decoder there and differ by codec and by the format name handed in, so
// a new value needs a case in all three switches.
enum class Format { Png, Webp, Tiff, Heic, Avif };

// Gives the format name as the readers' error message spells it: Heic is "HEIF" here, the same
// word decode() hands to decodeHeifPhoto(). The cut-file test builds its expected message from it,
// so the two must stay equal.
const char* nameOf(Format format)
{
    switch (format) {
    case Format::Png: return "PNG";
    case Format::Webp: return "WebP";
    case Format::Tiff: return "TIFF";
    case Format::Heic: return "HEIF";
    case Format::Avif: return "AVIF";
    }
    return "";
}

// One row of the reader table, filled by position. A row that sets a tolerance has to spell out
// both flags before it: {"TiffRgba", Format::Tiff, 4, 8, false, false, 2} is neither palette nor
// interlaced and may differ by 2.
struct Kind {
    const char* name;
    Format format;
    // 1 is gray, 2 gray with alpha, 3 RGB and 4 RGBA.
    int channels;
    // Bits per sample handed to blockPicture(): 8 or 16. The HeicRgb10 row passes 16 too.
    int depth;
    // Reaches the PNG and TIFF makers; make() drops it for the other formats, and drops
    // `interlaced` for all but PNG.
    bool palette = false;
    bool interlaced = false;
    // Lossy coders: compared inside the blocks only, within this much.
    int tolerance = 1;
    // Pixels left out along each side of a block. With 3, a 16 x 12 block of the 64 x 48 picture
    // is compared in its middle 10 x 6; with 0 each pixel counts.
    int margin = 0;
};

// GoogleTest prints a parameter through this, so a failure shows the row's name instead of a dump
// of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const Kind& kind)
{
    return out << kind.name;
}

// Encodes the source picture in the given format. Options a format has no use for are ignored, so
// a test can pass a whole Kind without asking which format it is.
Bytes make(Format format, const SourcePicture& picture, const Extras& extras = {}, bool palette = false,
           bool interlaced = false)
{
    switch (format) {
    // The last flag moves the metadata behind the picture data; ReadsMetadataAfterThePictureData
    // sets it and calls makePng() itself.
    case Format::Png: return makePng(picture, extras, PngOptions{palette, interlaced, false});
    case Format::Webp: return makeWebp(picture, extras);
    // The last value is the number of pages, one here; the first-picture test asks for 3.
    case Format::Tiff: return makeTiff(picture, extras, TiffOptions{palette, true, 1});
    case Format::Heic: return makeHeif(picture, HeifCodec::Hevc, extras);
    case Format::Avif: return makeHeif(picture, HeifCodec::Av1, extras);
    }
    return {};
}

// Runs the reader of the given format directly, without the choice by name and content that
// readerFor() makes. The name matters only where an error message is checked.
files::Photo decode(Format format, const Bytes& bytes, const std::string& name = "test")
{
    switch (format) {
    case Format::Png: return files::decodePngPhoto(bytes, name);
    case Format::Webp: return files::decodeWebpPhoto(bytes, name);
    case Format::Tiff: return files::decodeTiffPhoto(bytes, name);
    case Format::Heic: return files::decodeHeifPhoto(bytes, name, "HEIF");
    case Format::Avif: return files::decodeHeifPhoto(bytes, name, "AVIF");
    }
    return {};
}

// Whether the block of a pixel lies `margin` pixels or more from its block's edge.
bool insideBlock(int x, int y, int width, int height, int margin)
{
    // The test pictures are a grid of 4 x 4 blocks, so a block is a quarter of the side. For x =
    // 18 and width 64 the block is 16 and the offset 2: outside with margin 3, inside with margin
    // 0. A side under 4 would divide by zero.
    const auto inside = [&](int v, int size) {
        const int block = size / 4;
        const int offset = v % block;
        return offset >= margin && offset < block - margin;
    };
    return inside(x, width) && inside(y, height);
}

// The largest of the three channel differences, not their sum, so a tolerance limits each channel
// by itself: (10, 20, 30) against (12, 15, 30) gives 5.
int difference(platform::Rgb a, platform::Rgb b)
{
    return std::max({std::abs(platform::redOf(a) - platform::redOf(b)),
                     std::abs(platform::greenOf(a) - platform::greenOf(b)),
                     std::abs(platform::blueOf(a) - platform::blueOf(b))});
}

// The largest difference between the picture and what `expected` gives at
// each pixel compared.
int largestDifference(const platform::Bitmap& picture, int margin,
                      const std::function<platform::Rgb(int, int)>& expected)
{
    // Stays 0 when the margin leaves no pixel to compare, which would pass any tolerance: a margin
    // must be less than half the shorter block side, 12 / 2 for these pictures.
    int largest = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (insideBlock(x, y, picture.width(), picture.height(), margin))
                largest = std::max(largest, difference(picture.pixel(x, y), expected(x, y)));
    return largest;
}

// Holds no state; it ties the tests below to the Kind table, so each of them runs once for each
// row.
class PictureReaders : public ::testing::TestWithParam<Kind> {};

// Makes a file from a known picture, reads it back and compares it with expectedRgb(), which gives
// the source's colour at a pixel as the reader should show it. Alpha, gray, palettes and 16-bit
// samples all have to end up in the same 24-bit form.
TEST_P(PictureReaders, GivesTwentyFourBitRgbOverWhite)
{
    const Kind& kind = GetParam();
    // Both sides divide by 4, giving whole blocks of 16 x 12, as insideBlock() expects.
    const SourcePicture source = blockPicture(64, 48, kind.channels, kind.depth);
    const files::Photo photo = decode(kind.format, make(kind.format, source, {}, kind.palette, kind.interlaced));
    ASSERT_EQ(photo.picture.format(), platform::PixelFormat::Bgr24);
    // The sizes are asserted, not just expected: with a larger picture the comparison below would
    // ask the source for pixels it does not have.
    ASSERT_EQ(photo.picture.width(), 64);
    ASSERT_EQ(photo.picture.height(), 48);
    EXPECT_LE(largestDifference(photo.picture, kind.margin, [&](int x, int y) { return expectedRgb(source, x, y); }),
              kind.tolerance);
}

// A file cut short has to end in an exception, not in a partly filled picture. Another exception
// type is not caught here and fails the test as well.
TEST_P(PictureReaders, CutFileIsRefusedNamingFormatAndFile)
{
    const Kind& kind = GetParam();
    Bytes bytes = make(kind.format, blockPicture(64, 48, kind.channels, kind.depth), {}, kind.palette, kind.interlaced);
    // Keeps the first two thirds, so the header is there and the loss shows up later, in the data:
    // 900 bytes become 600.
    bytes.resize(bytes.size() * 2 / 3);
    try {
        decode(kind.format, bytes, "/photos/cut file");
        FAIL() << "a cut file was read";
    } catch (const platform::Exception& error) {
        // The whole message is compared, so the file name, with its slash and space, must come
        // through unchanged.
        EXPECT_EQ(error.message(), std::string("無法讀取 ") + nameOf(kind.format) + " 圖檔 /photos/cut file");
    }
}

// Lossless rows compare each pixel within 1 or 2; the HEIC and AVIF rows allow 12 and skip 3
// pixels at block edges, where a lossy coder blurs one colour into the next. Row names become part
// of the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PictureReaders,
    ::testing::Values(Kind{"PngRgb", Format::Png, 3, 8}, Kind{"PngRgba", Format::Png, 4, 8},
                      Kind{"PngGray", Format::Png, 1, 8}, Kind{"PngGrayAlpha", Format::Png, 2, 8},
                      Kind{"PngPalette", Format::Png, 3, 8, true}, Kind{"PngPaletteAlpha", Format::Png, 4, 8, true},
                      Kind{"PngRgb16", Format::Png, 3, 16}, Kind{"PngRgba16", Format::Png, 4, 16},
                      Kind{"PngGray16", Format::Png, 1, 16}, Kind{"PngInterlacedRgba", Format::Png, 4, 8, false, true},
                      Kind{"PngInterlacedRgb", Format::Png, 3, 8, false, true},
                      Kind{"WebpRgb", Format::Webp, 3, 8}, Kind{"WebpRgba", Format::Webp, 4, 8},
                      Kind{"WebpGray", Format::Webp, 1, 8}, Kind{"WebpGrayAlpha", Format::Webp, 2, 8},
                      Kind{"TiffRgb", Format::Tiff, 3, 8}, Kind{"TiffRgba", Format::Tiff, 4, 8, false, false, 2},
                      Kind{"TiffGray", Format::Tiff, 1, 8}, Kind{"TiffGrayAlpha", Format::Tiff, 2, 8, false, false, 2},
                      Kind{"TiffPalette", Format::Tiff, 3, 8, true}, Kind{"TiffRgb16", Format::Tiff, 3, 16},
                      Kind{"TiffRgba16", Format::Tiff, 4, 16, false, false, 2},
                      Kind{"TiffGray16", Format::Tiff, 1, 16},
                      Kind{"HeicRgb", Format::Heic, 3, 8, false, false, 12, 3},
                      Kind{"HeicRgba", Format::Heic, 4, 8, false, false, 12, 3},
                      Kind{"HeicGray", Format::Heic, 1, 8, false, false, 12, 3},
                      Kind{"HeicRgb10", Format::Heic, 3, 16, false, false, 12, 3},
                      Kind{"AvifRgb", Format::Avif, 3, 8, false, false, 12, 3},
                      Kind{"AvifRgba", Format::Avif, 4, 8, false, false, 12, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ==== Orientation and metadata ====

struct MetadataCase {
    const char* name;
    Format format;
    // For HEIF the container's turn; else the Exif (TIFF: the tag's) value.
    int orientation;
    int tolerance;
    int margin;
};

std::ostream& operator<<(std::ostream& out, const MetadataCase& kind)
{
    return out << kind.name;
}

// Builds the metadata for one case. In the Avif3 case the container says 3 and the Exif says 6: a
// reader that obeyed both would give a picture 48 wide instead of 64, so the mistake shows in the
// size already.
Extras extrasTurned(const MetadataCase& kind)
{
    Extras extras;
    // HEIF: the Exif says 6 too, which must not turn the picture again.
    extras.exif = exifBytes(cameraExif(kind.format == Format::Heic || kind.format == Format::Avif ? 6 : kind.orientation));
    extras.xmp = xmpPacket(0, false);
    extras.icc = makeIccProfile(600);
    extras.icc.replace(64, 4, std::string(4, '\0'));  // perceptual: libpng checks the intent
    extras.orientation = kind.orientation;
    return extras;
}

// Runs both tests below for each format and orientation in the table.
class ReaderMetadata : public ::testing::TestWithParam<MetadataCase> {};

// Compares each shown pixel with the source pixel that should have landed there. The table holds
// orientations 6 and 3 alone; any other value would fall into the half-turn branch and need one of
// its own.
TEST_P(ReaderMetadata, TurnsUprightOnce)
{
    const MetadataCase& kind = GetParam();
    const SourcePicture source = blockPicture(64, 48, 3, 8);
    const files::Photo photo = decode(kind.format, make(kind.format, source, extrasTurned(kind)));
    // 6: a quarter turn clockwise; 3: half a turn.
    if (kind.orientation == 6) {
        ASSERT_EQ(photo.picture.width(), 48);
        ASSERT_EQ(photo.picture.height(), 64);
        // The shown pixel (x, y) comes from source (y, 47 - x): the top left corner shows source
        // (0, 47), the bottom left one, and the top right corner (47, 0) shows source (0, 0).
        EXPECT_LE(largestDifference(photo.picture, kind.margin,
                                    [&](int x, int y) { return expectedRgb(source, y, 47 - x); }),
                  kind.tolerance);
    } else {
        ASSERT_EQ(photo.picture.width(), 64);
        ASSERT_EQ(photo.picture.height(), 48);
        // Half a turn keeps the size and mirrors both axes: (0, 0) shows source (63, 47).
        EXPECT_LE(largestDifference(photo.picture, kind.margin,
                                    [&](int x, int y) { return expectedRgb(source, 63 - x, 47 - y); }),
                  kind.tolerance);
    }
}

// Takes the whole way from opening to saving: the reader collects the metadata,
// metadataForSaving() fits it to the picture, encodeJpeg() writes it, and the blocks are read back
// from the JPEG bytes.
TEST_P(ReaderMetadata, CarriesExifXmpAndProfileIntoJpegSave)
{
    const MetadataCase& kind = GetParam();
    const Extras extras = extrasTurned(kind);
    const files::Photo photo = decode(kind.format, make(kind.format, blockPicture(64, 48, 3, 8), extras));
    const files::JpegMetadataBlocks blocks =
        files::metadataForSaving(photo.metadata, photo.picture.width(), photo.picture.height(), false);
    const Bytes saved = files::encodeJpeg(photo.picture, blocks);
    const ReadBack back = readBackMetadata(std::string(saved.begin(), saved.end()));
    // The pixels are upright already, so the saved tag must say 1; a 6 carried over would make
    // viewers turn the picture a second time.
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Orientation"), "1");
    // The width after turning: 48 for orientation 6, 64 for 3.
    EXPECT_EQ(exifValue(back.exif, "Exif.Photo.PixelXDimension"), std::to_string(photo.picture.width()));
    if (kind.format == Format::Tiff) {
        // A TIFF's Exif is its own tags.
        EXPECT_EQ(exifValue(back.exif, "Exif.Image.Artist"), "Test Artist");
        // Strip offsets are positions inside the TIFF file and mean nothing in a JPEG, so the tag
        // must not be carried over.
        EXPECT_EQ(exifValue(back.exif, "Exif.Image.StripOffsets"), "(none)");
    } else {
        EXPECT_EQ(exifValue(back.exif, "Exif.Image.Make"), "Testmaker");
        EXPECT_EQ(exifValue(back.exif, "Exif.Photo.DateTimeOriginal"), "2023:05:17 14:03:59");
    }
    // Looks for one phrase with a letter outside ASCII, which also shows that the UTF-8 text
    // survived; the rest of the packet is not compared. The profile below must match byte for
    // byte.
    EXPECT_NE(back.xmpPacket.find("Karlův most"), std::string::npos);
    EXPECT_EQ(back.icc, extras.icc);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReaderMetadata,
    ::testing::Values(MetadataCase{"Png6", Format::Png, 6, 1, 0}, MetadataCase{"Png3", Format::Png, 3, 1, 0},
                      MetadataCase{"Webp6", Format::Webp, 6, 1, 0}, MetadataCase{"Tiff6", Format::Tiff, 6, 1, 0},
                      MetadataCase{"Tiff3", Format::Tiff, 3, 1, 0}, MetadataCase{"Heic6", Format::Heic, 6, 12, 3},
                      MetadataCase{"Avif3", Format::Avif, 3, 12, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ==== Files of several pictures, metadata after the picture ====

TEST(PictureReaderFirstPicture, OpensFirstPageFrameOrPrimaryImage)
{
    const SourcePicture first = blockPicture(64, 48, 3, 8);
    SourcePicture black = first;
    // The second WebP frame is all black, so a reader that took it, or drew it over the first,
    // would differ far beyond the tolerance.
    std::fill(black.samples.begin(), black.samples.end(), std::uint16_t(0));
    const std::vector<std::pair<const char*, Bytes>> files{
        {"tiff", makeTiff(first, {}, TiffOptions{false, true, 3})},
        {"webp", makeAnimatedWebp({first, black})},
        {"heic", makeHeif(first, HeifCodec::Hevc, {}, true)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // A std::string, so that the comparisons below are by text; == on two const char* would
        // compare addresses.
        const std::string which(name);
        const files::Photo photo = which == "tiff"   ? files::decodeTiffPhoto(bytes, name)
                                   : which == "webp" ? files::decodeWebpPhoto(bytes, name)
                                                     : files::decodeHeifPhoto(bytes, name);
        ASSERT_EQ(photo.picture.width(), 64);
        EXPECT_LE(largestDifference(photo.picture, which == "heic" ? 3 : 0,
                                    [&](int x, int y) { return expectedRgb(first, x, y); }),
                  which == "heic" ? 12 : 1);
    }
}

// A reader that stopped at the end of the picture data would miss both blocks. The width of 48
// shows that the late Exif was also used to turn the 64 x 48 picture, not merely kept.
TEST(PictureReaderPng, ReadsMetadataAfterThePictureData)
{
    Extras extras;
    extras.exif = exifBytes(cameraExif(6));
    extras.xmp = xmpPacket(0, false);
    const files::Photo photo =
        files::decodePngPhoto(makePng(blockPicture(64, 48, 3, 8), extras, PngOptions{false, false, true}), "x");
    EXPECT_EQ(photo.picture.width(), 48);
    EXPECT_EQ(photo.metadata.blocks.xmp, extras.xmp);
}

TEST(PictureReaderLimits, PictureOverBudgetIsRefusedBeforeDecoding)
{
    // A header that claims 20000 x 20000 pixels: refused by the size alone.
    Bytes png = makePng(blockPicture(64, 48, 3, 8));
    // Writes a 32-bit number with the highest byte first, as PNG stores them: 20000 becomes 00 00
    // 4E 20.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    // The 8-byte signature, the chunk's length and its type come first, so the width starts at
    // byte 16 and the height at 20.
    put32(16, 20000);
    put32(20, 20000);
    // The header's checksum no longer fits; libpng is told to let it pass by
    // nothing, so fix it as a crafted file would.
    std::uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, but not its length. It
    // has to be computed after both sizes are written, and its complement goes right behind the
    // data, at 29.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    put32(29, ~crc);
    try {
        files::decodePngPhoto(png, "big");
        FAIL();
    } catch (const platform::Exception& error) {
        // The wording tells a refusal by size from the error for a damaged file, which this file
        // would cause too once decoded, as its data is far too short for the claimed size.
        EXPECT_NE(error.message().find("too large"), std::string::npos) << error.message();
    }
}

// ==== Which reader ====

struct NameCase {
    const char* path;
    OpenFormat format;
};

// The last extension decides, in any mix of cases: "a.png.txt" is a text file, and "png" without a
// dot has no extension at all.
TEST(OpenFormatOf, ExtensionChoosesReaderInAnyCase)
{
    const NameCase cases[] = {
        {"a.jpg", OpenFormat::Jpeg},   {"a.JPEG", OpenFormat::Jpeg},  {"a.jpe", OpenFormat::Jpeg},
        {"a.JfIf", OpenFormat::Jpeg},  {"a.bmp", OpenFormat::Bitmap}, {"a.PNG", OpenFormat::Png},
        {"a.webp", OpenFormat::Webp},  {"a.tif", OpenFormat::Tiff},   {"a.TIFF", OpenFormat::Tiff},
        {"a.heic", OpenFormat::Heif},  {"a.HEIF", OpenFormat::Heif},  {"a.avif", OpenFormat::Avif},
        {"a.gif", OpenFormat::Unsupported}, {"png", OpenFormat::Unsupported}, {"a.png.txt", OpenFormat::Unsupported},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(files::openFormatOf(QString::fromUtf8(c.path)), c.format) << c.path;
    // Saving still knows ".jpg" and ".bmp" only.
    EXPECT_EQ(files::pictureFormatOf("a.jpeg"), files::PictureFormat::Unsupported);
    EXPECT_EQ(files::pictureFormatOf("a.png"), files::PictureFormat::Unsupported);
}

// For the newer extensions the content overrules the name, and the name decides when the content
// is not recognised, as with the text under Webp. Names of JPEG and BMP files keep their reader
// whatever the content is.
TEST(ReaderFor, NewExtensionsOpenByContentJpegAndBmpByName)
{
    const SourcePicture picture = blockPicture(16, 16, 3, 8);
    const Bytes png = makePng(picture);
    const Bytes webp = makeWebp(picture);
    const Bytes tiff = makeTiff(picture);
    // The opening bytes are enough: the content is looked at to choose a reader, not decoded.
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    struct Case {
        OpenFormat byName;
        // Points at the local byte vectors above, which outlive the table.
        const Bytes* content;
        OpenFormat reader;
    } cases[] = {
        {OpenFormat::Png, &jpeg, OpenFormat::Jpeg},  {OpenFormat::Png, &webp, OpenFormat::Webp},
        {OpenFormat::Tiff, &png, OpenFormat::Png},   {OpenFormat::Heif, &tiff, OpenFormat::Tiff},
        {OpenFormat::Webp, &text, OpenFormat::Webp}, {OpenFormat::Jpeg, &png, OpenFormat::Jpeg},
        {OpenFormat::Bitmap, &png, OpenFormat::Bitmap},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::readerFor(c.byName, *c.content), c.reader);
    const Bytes heic = makeHeif(picture, HeifCodec::Hevc);
    const Bytes avif = makeHeif(picture, HeifCodec::Av1);
    // Both are HEIF containers, so the content check has to look past the container to tell HEVC
    // from AV1 pictures.
    EXPECT_EQ(files::contentFormatOf(heic), OpenFormat::Heif);
    EXPECT_EQ(files::contentFormatOf(avif), OpenFormat::Avif);
}

}  // namespace
