// The BMP codec, checked against an independent writer and reader:
// ImageMagick's convert.
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "core/exception.h"
#include "tests/support/codec_checks.h"
#include "tests/support/ppm.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/unwritten_pipe.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace platform;
using namespace testing_support;

namespace {

using testing_support::PrintTo;

// One text serves damaged and unsupported files alike. A picture over the pixel limit has its own
// message, kTooLarge, and a path that cannot be opened is reported with its name.
constexpr char kNotValid[] = "Bitmap image is not valid";

// Rows are listed from the top of the picture down, although most of the crafted files store them
// bottom first. The width is checked through the comparison of whole rows: a row of another length
// is unequal. The height is asserted first because it bounds the index into rows.
void expectIndices(const Bitmap& picture, const std::vector<std::vector<int>>& rows)
{
    ASSERT_EQ(picture.height(), int(rows.size()));
    for (int y = 0; y < picture.height(); ++y) {
        std::vector<int> actual;
        for (int x = 0; x < picture.width(); ++x)
            actual.push_back(picture.paletteIndexAt(x, y));
        EXPECT_EQ(actual, rows[std::size_t(y)]) << "row " << y;
    }
}

// Copies four bytes so that the field may sit at an unaligned offset, as BMP fields after the
// 14-byte file header do. The value comes out in the host's byte order, so it equals the file's
// little-endian field on a little-endian host. The caller must make sure that at + 4 lies within
// the bytes.
std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// ---- Hand-made BMP files ----

struct BmpFields {
    // The defaults describe a 2 x 2 picture with 24 bits per pixel and no compression, so a test
    // sets just the fields it is about. The pixels start out empty and have to come from the test
    // or from with().
    std::uint32_t headerSize = 40;
    std::int32_t width = 2;
    // A negative height marks rows stored from the top down, so the field is signed and craftBmp
    // writes its bit pattern unchanged.
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;  // inside a header of 52+ bytes, else after it
    Palette palette;
    // Kept apart from palette.size() on purpose: tests write a count of 0 or 1000 next to a table
    // of two or three entries to see how the decoder settles the length.
    std::uint32_t coloursUsed = 0;
    std::int32_t xPelsPerMeter = 3780;
    std::int32_t yPelsPerMeter = 3780;
    Bytes pixels;
    // An optional rather than a plain 0, because 0 is itself a value that tests write into the
    // file.
    std::optional<std::uint32_t> dataOffset;  // computed when not given
};

// Writes the lowest byte first whatever the host's byte order: 0x1234 with size 2 becomes 0x34,
// 0x12. The size can be up to 8, the width of the value.
void appendLe(Bytes& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Puts the file together from the fields without checking them, so it can make broken files as
// well as good ones. The header, masks and colour table are collected in info first, because the
// data offset and the file size at the front depend on their length.
Bytes craftBmp(const BmpFields& fields)
{
    Bytes info;
    appendLe(info, fields.headerSize, 4);
    // The 12-byte header holds width and height in 16 bits and ends after the bit count.
    // Compression, masks, resolution and colours used have no place in it, so those fields are
    // ignored here.
    if (fields.headerSize == 12) {
        appendLe(info, std::uint16_t(fields.width), 2);
        appendLe(info, std::uint16_t(fields.height), 2);
        appendLe(info, fields.planes, 2);
        appendLe(info, fields.bitCount, 2);
    } else {
        appendLe(info, std::uint32_t(fields.width), 4);
        appendLe(info, std::uint32_t(fields.height), 4);
        appendLe(info, fields.planes, 2);
        appendLe(info, fields.bitCount, 2);
        appendLe(info, fields.compression, 4);
        appendLe(info, fields.pixels.size(), 4);
        appendLe(info, std::uint32_t(fields.xPelsPerMeter), 4);
        appendLe(info, std::uint32_t(fields.yPelsPerMeter), 4);
        appendLe(info, fields.coloursUsed, 4);
        appendLe(info, 0, 4);
        // Up to this point info holds 40 bytes. With a 40-byte header, three masks bring it to 52
        // and they follow the header, whose size field still says 40. With a header of 108, the
        // same masks land inside it and the rest is filled up to 108. A header of 16 cuts the
        // bytes back to size, bit count and what lies between.
        for (std::uint32_t mask : fields.masks)
            appendLe(info, mask, 4);
        // The short OS/2 header ends after the bit count; longer ones are zero-filled.
        info.resize(fields.headerSize < 40 ? fields.headerSize : std::max<std::size_t>(info.size(), fields.headerSize),
                    0);
    }
    // Entries are stored blue, green, red. The 12-byte header has tables of three bytes per
    // colour, and the others add a fourth, zero byte.
    for (Rgb colour : fields.palette) {
        info.push_back(std::uint8_t(blueOf(colour)));
        info.push_back(std::uint8_t(greenOf(colour)));
        info.push_back(std::uint8_t(redOf(colour)));
        if (fields.headerSize != 12)
            info.push_back(0);
    }
    // The 14 is the size of the file header in front of info. A 40-byte header with three colours
    // gives 14 + 40 + 12 = 66. A given offset replaces the computed one, but the pixels are still
    // placed directly after info.
    const std::uint32_t offset = fields.dataOffset.value_or(std::uint32_t(14 + info.size()));
    Bytes file{'B', 'M'};
    appendLe(file, 14 + info.size() + fields.pixels.size(), 4);
    appendLe(file, 0, 4);
    appendLe(file, offset, 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), fields.pixels.begin(), fields.pixels.end());
    return file;
}

// Gives each index a colour of its own, so a wrong index shows up as a wrong colour when pictures
// are compared. Entry 5 is red 80, green 175, blue 40. The count must stay at 16 or below: at
// index 16 red would reach 256.
Palette rampPalette(int count)
{
    Palette palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(makeRgb(i * 16, 255 - i * 16, i * 8));
    return palette;
}

// Leaves coloursUsed at 0, so unless a test sets it, the decoder has to find the table's length
// from where the pixels start. The pixels must include the padding that brings a row to a multiple
// of four bytes.
BmpFields paletted8Fields(std::uint32_t headerSize, std::int32_t width, std::int32_t height, Palette palette,
                          Bytes pixels)
{
    BmpFields fields;
    fields.headerSize = headerSize;
    fields.width = width;
    fields.height = height;
    fields.bitCount = 8;
    fields.palette = std::move(palette);
    fields.pixels = std::move(pixels);
    return fields;
}

// Compression 1 is RLE8 and 2 is RLE4, and the bit count has to agree with it. The 8-bit table has
// just 10 entries, so the count is written out; the 4-bit table is full with 16.
BmpFields rleFields(std::int32_t width, std::int32_t height, bool fourBit, Bytes pixels)
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = fourBit ? 4 : 8;
    fields.compression = fourBit ? 2 : 1;
    fields.palette = rampPalette(fourBit ? 16 : 10);
    fields.coloursUsed = std::uint32_t(fields.palette.size());
    fields.pixels = std::move(pixels);
    return fields;
}

// 6 x 4 RLE8: runs, a literal run with its padding byte, end-of-line, a delta
// over a whole row, end-of-bitmap, and bytes after it that are never read.
BmpFields rle8Fields()
{
    // The bottom row is a run of three 5s, then the literals 7, 8, 9 and a padding zero. After the
    // end-of-line, the delta 2, 1 moves from the start of row 1 to column 2 of row 2, where 02 04
    // writes two 4s. Row 3 is six 1s. The two FF bytes follow the end-of-bitmap escape.
    return rleFields(6, 4, false,
                   {0x03, 0x05, 0x00, 0x03, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00, 0x00, 0x02,
                    0x02, 0x01, 0x02, 0x04, 0x00, 0x00, 0x06, 0x01, 0x00, 0x01, 0xFF, 0xFF});
}
// Top row first, so the first row encoded above is the last one here. Pixels that the delta or an
// end-of-line skipped are expected as index 0.
const std::vector<std::vector<int>> kRle8Indices = {
    {1, 1, 1, 1, 1, 1}, {0, 0, 4, 4, 0, 0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 7, 8, 9}};

// 7 x 3 RLE4: alternating runs, odd literal runs (nibble and byte padding), a
// delta within the row, end-of-bitmap before the last row is full, and bytes
// after it that are never read.
BmpFields rle4Fields()
{
    // In the bottom row 05 12 alternates into 1, 2, 1, 2, 1 and 02 34 adds 3, 4. The next row has
    // the literals 10, 11, 12 from AB C0, where the last nibble is padding, then a delta of one
    // column and 5, 6, 5. The top row has five literals in three bytes, 12 34 50, so a zero byte
    // follows to make the count even.
    return rleFields(7, 3, true,
                   {0x05, 0x12, 0x02, 0x34, 0x00, 0x00, 0x00, 0x03, 0xAB, 0xC0, 0x00, 0x02, 0x01, 0x00,
                    0x03, 0x56, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01, 0xFF, 0xFF});
}
// The 0 in the middle row is the column the delta jumped over. The two zeros ending the top row
// were not written before the end-of-bitmap.
const std::vector<std::vector<int>> kRle4Indices = {
    {1, 2, 3, 4, 5, 0, 0}, {10, 11, 12, 0, 5, 6, 5}, {1, 2, 1, 2, 1, 3, 4}};

// ==== BMP: what we write, we read back unchanged, and others read it too ====

class BmpRoundTrip : public ::testing::TestWithParam<PixelFormat> {};

// Checks the writer in three ways: the raw header fields, our own decoder, and then two outside
// readers. A mistake shared by encodeBmp and decodeBmp would cancel out in the second check, and
// the third is there to reveal it.
TEST_P(BmpRoundTrip, KeepsFormatPalettePixelsAndResolution)
{
    // An odd width exercises the row padding of every format.
    Bitmap picture = makeTestPicture(37, 23, GetParam());
    // The two resolutions differ, so swapping them in the writer or the reader would be noticed.
    picture.xPelsPerMeter = 2835;
    picture.yPelsPerMeter = 5906;
    const Bytes file = files::encodeBmp(picture);

    // 54 is the file header plus the 40-byte info header. It also covers the reads below, the last
    // of which ends at byte 33.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(le32(file, 14), 40u) << "plain info header";
    EXPECT_EQ(std::int32_t(le32(file, 22)), 23) << "bottom-up rows";
    // The bit count is a 16-bit field, and the upper half of these four bytes already belongs to
    // the compression field at offset 30.
    EXPECT_EQ(le32(file, 28) & 0xFFFF, std::uint32_t(bitsPerPixel(GetParam())));
    // A 16-bit file without masks is read as 5-5-5, so 5-6-5 has to be written as compression 3,
    // with its masks. The pixels are stored plainly either way.
    EXPECT_EQ(le32(file, 30), GetParam() == PixelFormat::Rgb565 ? 3u : 0u) << "uncompressed";
    EXPECT_EQ(le32(file, 2), file.size());

    const Bitmap back = files::decodeBmp(file);
    EXPECT_EQ(back.format(), GetParam());
    EXPECT_TRUE(back == picture);
    EXPECT_EQ(back.xPelsPerMeter, 2835);
    EXPECT_EQ(back.yPelsPerMeter, 5906);

    // Common viewers read it as we meant it.
    TempDir dir;
    const QString path = dir.file("written.bmp");
    writeBytes(path, file);
    // The viewers widen 5- and 6-bit channels by shifting, without bit replication.
    const bool sixteenBit = GetParam() == PixelFormat::Rgb555 || GetParam() == PixelFormat::Rgb565;
    // Five bits at full strength are 31: shifted they give 248, replicated 255, a difference of 7.
    // For six bits it is 252 against 255, so 7 covers both. The other formats must match exactly.
    const int tolerance = sixteenBit ? 7 : 0;
    expectSamePixels(renderedByImageMagick(dir, path), picture, tolerance);
    QImage byQt(path);
    ASSERT_FALSE(byQt.isNull());
    // Qt's picture is copied into a Bitmap so the same comparison can be used. QImage::pixel
    // returns alpha in the top byte, and the mask removes it.
    Bitmap qtPixels(byQt.width(), byQt.height(), PixelFormat::Bgr24);
    for (int y = 0; y < byQt.height(); ++y)
        for (int x = 0; x < byQt.width(); ++x)
            qtPixels.setPixel(x, y, byQt.pixel(x, y) & 0xFFFFFF);
    expectSamePixels(qtPixels, picture, tolerance);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, BmpRoundTrip,
                         ::testing::ValuesIn(kEveryFormat), formatName);

// An 8-bit picture may have fewer than 256 colours. The file must state the count, 3 at offset 46,
// and start its pixels directly after those entries at 14 + 40 + 12 = 66. A table filled up to 256
// would change the palette on reading.
TEST(BmpWriter, ShortPaletteIsWrittenAsItIs)
{
    Bitmap picture(3, 2, PixelFormat::Indexed8, {0x112233, 0x445566, 0xFFFFFF});
    picture.setPaletteIndexAt(1, 1, 2);
    const Bytes file = files::encodeBmp(picture);
    EXPECT_EQ(le32(file, 46), 3u);
    EXPECT_EQ(le32(file, 10), 14u + 40u + 3u * 4u);
    EXPECT_TRUE(files::decodeBmp(file) == picture);
}

// ==== BMP: files written by ImageMagick ====

struct ForeignBmpCase {
    const char* name;
    PixelFormat sourceFormat;  // paletted sources keep ImageMagick from quantising
    const char* writer;        // ImageMagick's format prefix
    QStringList options;
    PixelFormat expectedFormat;
    // This field and the next pin down the variant. Without them, an ImageMagick that chose
    // another header or compression would leave the test passing without covering what its name
    // says.
    std::uint32_t expectedHeaderSize;
    std::uint32_t expectedCompression;
};

class ForeignBmp : public ::testing::TestWithParam<ForeignBmpCase> {};

TEST_P(ForeignBmp, ReadsThePixelsImageMagickWrote)
{
    const ForeignBmpCase& c = GetParam();
    TempDir dir;
    const Bitmap source = makeTestPicture(61, 29, c.sourceFormat);
    // PPM has no colour table, so paletted sources are handed over as BMP files written by
    // encodeBmp. The others go as PPM, which keeps our BMP writer out of the test.
    QString sourcePath = dir.file("source.ppm");
    if (isIndexed(c.sourceFormat)) {
        sourcePath = dir.file("source.bmp");
        writeBytes(sourcePath, files::encodeBmp(source));
    } else {
        writePpm(sourcePath, source);
    }
    const QString path = dir.file("foreign.bmp");
    // The prefix in front of the path, as in BMP3:path, sets the format that convert writes,
    // regardless of the file's extension.
    runImageTool("convert", QStringList{sourcePath} + c.options + QStringList{QString(c.writer) + ":" + path});

    const Bytes file = readBytes(path);
    ASSERT_EQ(le32(file, 14), c.expectedHeaderSize) << "the writer did not make the intended variant";
    // A 12-byte header ends at byte 26 of the file. Bytes 28 and 30 would then belong to the
    // colour table or the pixels, so the two checks apply to the longer headers alone.
    if (c.expectedHeaderSize > 12) {
        ASSERT_EQ(le32(file, 28) & 0xFFFF, std::uint32_t(bitsPerPixel(c.expectedFormat)));
        ASSERT_EQ(le32(file, 30), c.expectedCompression) << "the writer did not make the intended variant";
    }

    const Bitmap decoded = files::decodeBmp(file);
    EXPECT_EQ(decoded.format(), c.expectedFormat);
    const bool sixteenBit = c.expectedFormat == PixelFormat::Rgb555 || c.expectedFormat == PixelFormat::Rgb565;
    // A 16-bit file has lost the low bits of the 24-bit source, so it is compared with
    // ImageMagick's reading of the same file. The other variants keep the colours and must equal
    // the source exactly.
    if (sixteenBit) {
        // ImageMagick rounds 5- and 6-bit channels where the bitmap replicates bits.
        expectSamePixels(decoded, renderedByImageMagick(dir, path), 1);
    } else {
        expectSamePixels(decoded, source);
    }
}

// The prefixes lead to three header sizes: BMP2 gives 12 bytes, BMP3 gives 40 and BMP gives 124.
// In Rle8From16Colours a 4-bit source is expected back as Indexed8, because the compressed file
// has 8 bits per pixel. CoreHeader cases expect compression 0, which that header cannot state and
// the test does not check.
INSTANTIATE_TEST_SUITE_P(
    Variants, ForeignBmp,
    ::testing::Values(
        ForeignBmpCase{"Paletted8", PixelFormat::Indexed8, "BMP3", {"-compress", "None"}, PixelFormat::Indexed8, 40, 0},
        ForeignBmpCase{"Paletted4", PixelFormat::Indexed4, "BMP3", {"-compress", "None"}, PixelFormat::Indexed4, 40, 0},
        ForeignBmpCase{"Paletted1", PixelFormat::Indexed1, "BMP3", {"-compress", "None"}, PixelFormat::Indexed1, 40, 0},
        ForeignBmpCase{"TrueColor24", PixelFormat::Bgr24, "BMP3", {"-type", "TrueColor"}, PixelFormat::Bgr24, 40, 0},
        ForeignBmpCase{"Rle8", PixelFormat::Indexed8, "BMP3", {"-compress", "RLE"}, PixelFormat::Indexed8, 40, 1},
        ForeignBmpCase{"Rle8From16Colours", PixelFormat::Indexed4, "BMP3", {"-compress", "RLE"}, PixelFormat::Indexed8,
                       40, 1},
        ForeignBmpCase{"Rgb565Bitfields", PixelFormat::Bgr24, "BMP", {"-define", "bmp:subtype=RGB565"},
                       PixelFormat::Rgb565, 124, 3},
        ForeignBmpCase{"Rgb555Bitfields", PixelFormat::Bgr24, "BMP", {"-define", "bmp:subtype=RGB555"},
                       PixelFormat::Rgb555, 124, 3},
        ForeignBmpCase{"Bgra32Bitfields", PixelFormat::Bgr24, "BMP", {"-alpha", "set", "-type", "TrueColorAlpha"},
                       PixelFormat::Bgrx32, 124, 3},
        ForeignBmpCase{"Version5Rle8", PixelFormat::Indexed8, "BMP", {}, PixelFormat::Indexed8, 124, 1},
        ForeignBmpCase{"Version5TrueColor", PixelFormat::Bgr24, "BMP", {"-type", "TrueColor"}, PixelFormat::Bgr24, 124,
                       0},
        ForeignBmpCase{"CoreHeader8", PixelFormat::Indexed8, "BMP2", {}, PixelFormat::Indexed8, 12, 0},
        ForeignBmpCase{"CoreHeader4", PixelFormat::Indexed4, "BMP2", {}, PixelFormat::Indexed4, 12, 0},
        ForeignBmpCase{"CoreHeader1", PixelFormat::Indexed1, "BMP2", {}, PixelFormat::Indexed1, 12, 0},
        ForeignBmpCase{"CoreHeader24", PixelFormat::Bgr24, "BMP2", {"-type", "TrueColor"}, PixelFormat::Bgr24, 12, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignBmp, ReadsTopDownRows)
{
    // ImageMagick writes bottom-up only: turn its file into the top-down form.
    TempDir dir;
    const Bitmap source = makeTestPicture(33, 17);
    writePpm(dir.file("source.ppm"), source);
    runImageTool("convert", {dir.file("source.ppm"), "-type", "TrueColor", "BMP3:" + dir.file("up.bmp")});
    Bytes file = readBytes(dir.file("up.bmp"));
    const std::size_t offset = le32(file, 10);
    // 33 pixels of three bytes are 99, padded to 100 per row. The assertion that follows makes
    // sure that exactly 17 such rows come after the offset, so the row slices below stay inside
    // the file.
    const std::size_t stride = Bitmap::strideFor(33, PixelFormat::Bgr24);
    ASSERT_EQ(file.size(), offset + stride * 17);
    Bytes flipped(file.begin(), file.begin() + std::ptrdiff_t(offset));
    // The row bytes are copied in reverse order, starting with row 16, with their padding. The
    // counter is a signed int because the loop ends when it drops below 0.
    for (int row = 16; row >= 0; --row)
        flipped.insert(flipped.end(), file.begin() + std::ptrdiff_t(offset + std::size_t(row) * stride),
                       file.begin() + std::ptrdiff_t(offset + std::size_t(row + 1) * stride));
    const std::int32_t topDown = -17;
    // Offset 22 is the height field. Reversing the rows and negating the height belong together:
    // with just one of the two, the picture would come out upside down.
    std::memcpy(flipped.data() + 22, &topDown, 4);

    const Bitmap decoded = files::decodeBmp(flipped);
    expectSamePixels(decoded, source);
    writeBytes(dir.file("down.bmp"), flipped);
    // ImageMagick reads the rebuilt file as well, which shows that the file itself is a proper
    // top-down BMP and not merely something our decoder accepts.
    expectSamePixels(renderedByImageMagick(dir, dir.file("down.bmp")), source);
}

// ==== BMP: hand-made files ====

TEST(CraftedBmp, Rle8EscapesAndSkippedPixels)
{
    const Bytes file = craftBmp(rle8Fields());
    const Bitmap decoded = files::decodeBmp(file);
    EXPECT_EQ(decoded.format(), PixelFormat::Indexed8);
    // Ten entries are expected, not 256, since the header gives that count.
    EXPECT_EQ(decoded.palette(), rampPalette(10));
    expectIndices(decoded, kRle8Indices);
    TempDir dir;
    writeBytes(dir.file("rle8.bmp"), file);
    // The expected indices were worked out by hand. This second check confirms that ImageMagick
    // also gives skipped pixels the colour of index 0.
    expectSamePixels(decoded, renderedByImageMagick(dir, dir.file("rle8.bmp")));
}

TEST(CraftedBmp, Rle4EscapesAndSkippedPixels)
{
    const Bytes file = craftBmp(rle4Fields());
    const Bitmap decoded = files::decodeBmp(file);
    EXPECT_EQ(decoded.format(), PixelFormat::Indexed4);
    expectIndices(decoded, kRle4Indices);
    TempDir dir;
    writeBytes(dir.file("rle4.bmp"), file);
    // Confirms the hand-made RLE4 data in the same way, including both kinds of padding.
    expectSamePixels(decoded, renderedByImageMagick(dir, dir.file("rle4.bmp")));
}

TEST(CraftedBmp, RleTopDownCountsRowsFromTheTop)
{
    BmpFields fields = rle8Fields();
    // The encoded bytes stay the same and just the sign of the height changes. The first encoded
    // row, 5, 5, 5, 7, 8, 9, is now the top one, so the expected rows are reversed.
    fields.height = -4;
    auto expected = kRle8Indices;
    std::reverse(expected.begin(), expected.end());
    expectIndices(files::decodeBmp(craftBmp(fields)), expected);
}

TEST(CraftedBmp, RleDataEndingEarlyEndsThePicture)
{
    // Cut inside the literal run of row 0: its first two pixels are there.
    BmpFields fields = rle8Fields();
    // Six bytes are left: 03 05 00 03 07 08. The run gives three 5s and the literals give 7 and 8,
    // while the missing 9 stays index 0. Data that ends early is accepted here, in contrast to
    // uncompressed pixels, where CutPixelData is refused.
    fields.pixels.resize(6);
    expectIndices(files::decodeBmp(craftBmp(fields)),
                  {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 7, 8, 0}});
    // Cut in the middle of a delta escape.
    fields = rle8Fields();
    // The 13th byte is the delta's column step, and its row step is gone. The finished bottom row
    // is kept and the incomplete escape has no effect.
    fields.pixels.resize(13);
    expectIndices(files::decodeBmp(craftBmp(fields)),
                  {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 7, 8, 9}});
    // No end-of-bitmap, and an RLE4 literal run cut inside its second byte.
    fields = rle4Fields();
    // 22 of the 28 bytes are left, ending in 00 05 12 34. Four of the five literal pixels are
    // there and the fifth becomes 0.
    fields.pixels.resize(fields.pixels.size() - 6);
    expectIndices(files::decodeBmp(craftBmp(fields)),
                  {{1, 2, 3, 4, 0, 0, 0}, {10, 11, 12, 0, 5, 6, 5}, {1, 2, 1, 2, 1, 3, 4}});
}

TEST(CraftedBmp, RleRunsIntoTheRowPaddingAreCut)
{
    // Some writers encode whole padded rows: 5 pixels wide, runs of 8.
    const Bytes file = craftBmp(rleFields(5, 2, false, {0x08, 0x03, 0x00, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x01}));
    // The run 08 03 fills the five columns and its other three pixels are dropped. Of the eight
    // literals, 1 to 5 are kept, but the decoder still has to step over 6, 7 and 8. Otherwise it
    // would take them for commands and miss the end-of-bitmap.
    const Bitmap decoded = files::decodeBmp(file);
    expectIndices(decoded, {{1, 2, 3, 4, 5}, {3, 3, 3, 3, 3}});
    TempDir dir;
    writeBytes(dir.file("padded.bmp"), file);
    expectSamePixels(decoded, renderedByImageMagick(dir, dir.file("padded.bmp")));
}

struct BitfieldCase {
    const char* name;
    std::uint32_t headerSize;
    std::uint16_t bitCount;
    std::uint32_t compression;
    // In the order red, green, blue, with alpha as an optional fourth. Empty means that the file
    // has no masks and the bit count alone decides the layout.
    std::vector<std::uint32_t> masks;
    Bytes pixels;  // one row of two pixels
    PixelFormat expectedFormat;
    // Written as 0xRRGGBB, whereas the file's pixels are little-endian. For a 32-bit pixel, the
    // bytes 30 20 10 99 are therefore expected as 0x102030.
    Rgb expectedFirst;
    Rgb expectedSecond;
};

class CraftedBitfields : public ::testing::TestWithParam<BitfieldCase> {};

TEST_P(CraftedBitfields, MapsMasksToTheNearestFormat)
{
    const BitfieldCase& c = GetParam();
    BmpFields fields;
    fields.headerSize = c.headerSize;
    fields.width = 2;
    fields.height = 1;
    fields.bitCount = c.bitCount;
    fields.compression = c.compression;
    fields.masks = c.masks;
    fields.pixels = c.pixels;
    const Bitmap decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.format(), c.expectedFormat);
    EXPECT_EQ(decoded.pixel(0, 0), c.expectedFirst);
    EXPECT_EQ(decoded.pixel(1, 0), c.expectedSecond);
    // Plain32IsBgrx has 0x99 in the first pixel's fourth byte, so a decoder that copied the row as
    // it stands would fail here.
    if (decoded.format() == PixelFormat::Bgrx32) {
        EXPECT_EQ(decoded.row(0)[3], 0) << "the unused byte is cleared";
    }
}

// A channel is scaled by its own maximum. In Masks332In52Header the value 0x25 has red 1 of 7,
// green 1 of 7 and blue 1 of 3, which gives 36, 36 and 85, or 0x242455. In Masks101010 green is
// 512 of 1023, about 127.6, and must round up to 0x80. MasksRgbxOrder has whole bytes per channel
// but red in the lowest one, so it is converted to Bgr24 instead of being kept as Bgrx32.
INSTANTIATE_TEST_SUITE_P(
    Masks, CraftedBitfields,
    ::testing::Values(
        // 16-bit defaults and the two standard mask sets keep their 16-bit formats.
        BitfieldCase{"Plain16Is555", 40, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}, PixelFormat::Rgb555, 0xFF0000, 0x0000FF},
        BitfieldCase{"Masks555", 40, 16, 3, {0x7C00, 0x03E0, 0x001F}, {0xE0, 0x03, 0x00, 0x00}, PixelFormat::Rgb555,
                     0x00FF00, 0x000000},
        BitfieldCase{"Masks565InV4Header", 108, 16, 3, {0xF800, 0x07E0, 0x001F}, {0xE0, 0x07, 0x1F, 0xF8},
                     PixelFormat::Rgb565, 0x00FF00, 0xFF00FF},
        BitfieldCase{"AlphaBitfields565", 40, 16, 6, {0xF800, 0x07E0, 0x001F, 0}, {0x00, 0xF8, 0x00, 0x00},
                     PixelFormat::Rgb565, 0xFF0000, 0x000000},
        // Other masks are scaled into 24-bit, rounding.
        BitfieldCase{"Masks444", 40, 16, 3, {0x0F00, 0x00F0, 0x000F}, {0x80, 0x0F, 0x23, 0x01}, PixelFormat::Bgr24,
                     0xFF8800, 0x112233},
        BitfieldCase{"Masks332In52Header", 52, 16, 3, {0xE0, 0x1C, 0x03}, {0xFF, 0x00, 0x25, 0x00},
                     PixelFormat::Bgr24, 0xFFFFFF, 0x242455},
        BitfieldCase{"Plain32IsBgrx", 40, 32, 0, {}, {0x30, 0x20, 0x10, 0x99, 1, 2, 3, 4}, PixelFormat::Bgrx32,
                     0x102030, 0x030201},
        BitfieldCase{"Masks888WithAlphaIn56Header", 56, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                     {0x30, 0x20, 0x10, 0x80, 1, 2, 3, 4}, PixelFormat::Bgrx32, 0x102030, 0x030201},
        BitfieldCase{"MasksRgbxOrder", 124, 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}, {0x10, 0x20, 0x30, 0, 1, 2, 3, 4},
                     PixelFormat::Bgr24, 0x102030, 0x010203},
        BitfieldCase{"Masks101010", 40, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF},
                     {0x00, 0x00, 0xF8, 0x3F, 0xFF, 0x03, 0x00, 0x00}, PixelFormat::Bgr24, 0xFF8000, 0x0000FF},
        BitfieldCase{"ZeroMaskIsBlack", 40, 32, 3, {0xFF0000, 0, 0xFF}, {0x30, 0x20, 0x10, 0, 1, 2, 3, 4},
                     PixelFormat::Bgr24, 0x100030, 0x030001}),
    [](const auto& info) { return std::string(info.param.name); });

// Version 5 headers can carry an ICC profile, found through the header's own
// offset (from the header's start), after the pixels or between the colour
// table and the pixels. The pixels are read as they are.
struct EmbeddedProfileCase {
    const char* name;
    PixelFormat format;
    bool profileFirst;  // between the headers (and colour table) and the pixels
};

class BmpWithProfile : public ::testing::TestWithParam<EmbeddedProfileCase> {};

// Takes a file from encodeBmp apart and puts it together again with a longer header and a profile.
// The decoder must find the pixels through the data offset in the file header, since in two of the
// cases they do not follow the colour table.
TEST_P(BmpWithProfile, ReadsThePixelsAndLeavesTheProfile)
{
    const EmbeddedProfileCase& c = GetParam();
    const Bitmap picture = makeTestPicture(13, 7, c.format);
    const Bytes plain = files::encodeBmp(picture);
    const std::uint32_t plainOffset = le32(plain, 10);
    constexpr std::uint32_t kV5Size = 124;
    // What lies between the 54 header bytes and the pixels is the colour table. It is empty for
    // Bgr24, and the copies below then copy nothing.
    const std::size_t tableSize = plainOffset - 14 - 40;

    // The same file with a version 5 header: the larger header, then the
    // colour table, the profile and the pixels in the order of the case.
    Bytes header(plain.begin() + 14, plain.begin() + 14 + 40);
    // The first 40 bytes keep their meaning in the longer header, so size, format and colour count
    // carry over. The rest starts as zeros and is filled in field by field.
    header.resize(kV5Size, 0);
    const auto put32 = [](Bytes& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
    put32(header, 0, kV5Size);
    put32(header, 56, 0x4D424544);  // 'MBED': the profile is embedded
    // 39 characters and 25 filler bytes make 64, a multiple of 4.
    const Bytes profile = toBytes(std::string("an ICC profile's bytes, 4-byte aligned ") + std::string(25, '\x7F'));
    const Bytes table(plain.begin() + std::ptrdiff_t(14 + 40), plain.begin() + std::ptrdiff_t(plainOffset));
    const Bytes pixels(plain.begin() + std::ptrdiff_t(plainOffset), plain.end());
    // For 13 x 7 in Bgr24 there is no table, so this is 14 + 124 = 138. With the profile first, it
    // sits at 138 and the pixels at 202. Otherwise the pixels take 138 and the profile follows
    // their 7 rows of 40 bytes, at 418.
    const std::size_t afterTable = 14 + kV5Size + tableSize;
    const std::size_t profileAt = c.profileFirst ? afterTable : afterTable + pixels.size();
    const std::size_t pixelsAt = c.profileFirst ? afterTable + profile.size() : afterTable;
    put32(header, 108, 4);  // rendering intent: images
    // The profile's offset is counted from the start of the info header, while profileAt counts
    // from the start of the file. The 14 bytes of the file header are the difference.
    put32(header, 112, std::uint32_t(profileAt - 14));
    put32(header, 116, std::uint32_t(profile.size()));

    // The buffer gets its full length first, so the blocks can be copied to their positions in
    // either order.
    Bytes file(afterTable + profile.size() + pixels.size());
    std::copy(plain.begin(), plain.begin() + 14, file.begin());
    std::copy(header.begin(), header.end(), file.begin() + 14);
    std::copy(table.begin(), table.end(), file.begin() + std::ptrdiff_t(14 + kV5Size));
    std::copy(profile.begin(), profile.end(), file.begin() + std::ptrdiff_t(profileAt));
    std::copy(pixels.begin(), pixels.end(), file.begin() + std::ptrdiff_t(pixelsAt));
    // The copied file header still has the size and data offset of the plain file. Both are
    // replaced after the copy, or the decoder would look for pixels inside the longer header.
    put32(file, 2, std::uint32_t(file.size()));
    put32(file, 10, std::uint32_t(pixelsAt));

    const Bitmap decoded = files::decodeBmp(file);
    EXPECT_EQ(decoded.format(), c.format);
    EXPECT_TRUE(decoded == picture);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpWithProfile,
                         ::testing::Values(EmbeddedProfileCase{"ProfileAfterThePixels", PixelFormat::Bgr24, false},
                                           EmbeddedProfileCase{"ProfileBeforeThePixels", PixelFormat::Bgr24, true},
                                           EmbeddedProfileCase{"PalettedProfileAfterTheTable", PixelFormat::Indexed8, true},
                                           EmbeddedProfileCase{"PalettedProfileAtTheEnd", PixelFormat::Indexed4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CraftedBmp, CoreHeaderWithTripletPalette)
{
    // Rows bottom first.
    const BmpFields fields = paletted8Fields(12, 3, 2, {0x102030, 0x405060, 0x708090}, {2, 1, 0, 0, 0, 1, 2, 0});
    // The header has no colour count. The pixels start at 14 + 12 + 9 = 35, and the nine bytes
    // before them make three colours of three bytes. The fourth byte of each pixel row is padding.
    const Bitmap decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.format(), PixelFormat::Indexed8);
    EXPECT_EQ(decoded.palette(), fields.palette);
    expectIndices(decoded, {{0, 1, 2}, {2, 1, 0}});
}

// Covers the 16-byte and the 64-byte OS/2 header. Unlike the 12-byte one, both are followed by
// colours of four bytes. The short header stops after the bit count, so compression and colour
// count have to be taken as 0.
TEST(CraftedBmp, Os2VersionTwoHeaders)
{
    BmpFields fields = paletted8Fields(16, 2, 1, {0x102030, 0x405060}, {1, 0, 0, 0});
    Bitmap decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.palette(), fields.palette);
    expectIndices(decoded, {{1, 0}});

    fields.headerSize = 64;
    fields.compression = 1;  // RLE8 means the same there
    // A run of two pixels with index 1, then the end-of-bitmap. The palette from the first half is
    // still in use.
    fields.pixels = {0x02, 0x01, 0x00, 0x01};
    decoded = files::decodeBmp(craftBmp(fields));
    expectIndices(decoded, {{1, 1}});
}

TEST(CraftedBmp, PaletteLengthFromColoursUsedAndFromTheDataOffset)
{
    // The table has three entries and the count says 3. Index 2 is the last valid one, so reading
    // it shows that the table was not cut short.
    BmpFields fields = paletted8Fields(40, 2, 1, {0x111111, 0x222222, 0x333333}, {2, 1, 0, 0});
    fields.coloursUsed = 3;
    Bitmap decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.palette(), fields.palette);
    EXPECT_EQ(decoded.pixel(0, 0), 0x333333u);

    // Colours used 0 means the full 256, but only two entries fit before the pixels.
    fields.coloursUsed = 0;
    // The pixels now start at 14 + 40 + 8 = 62, which leaves room for (62 - 54) / 4 = 2 colours.
    // The pixel data from above still has index 2, one past the end of this table.
    fields.palette = {0x111111, 0x222222};
    decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.palette(), fields.palette);
    EXPECT_EQ(decoded.paletteIndexAt(0, 0), 2) << "indices are kept even past a short palette";

    // A count above the capacity is held to it.
    fields.bitCount = 1;
    fields.coloursUsed = 1000;
    // One bit per pixel allows two colours. The third entry is still in the file, in front of the
    // pixels, and must be left out of the palette.
    fields.palette = {0x111111, 0x222222, 0x333333};
    fields.pixels = {0x80, 0, 0, 0};
    decoded = files::decodeBmp(craftBmp(fields));
    EXPECT_EQ(decoded.palette(), (Palette{0x111111, 0x222222}));
}

TEST(CraftedBmp, ResolutionAndMissingDataOffset)
{
    BmpFields fields;
    fields.width = 1;
    fields.height = 1;
    fields.pixels = {1, 2, 3, 0};
    fields.xPelsPerMeter = 11811;
    fields.yPelsPerMeter = 0;
    fields.dataOffset = 0;  // left out by some old writers: the pixels follow the header
    const Bitmap decoded = files::decodeBmp(craftBmp(fields));
    // The bytes 1, 2, 3 are blue, green and red, and the fourth is row padding. Finding them shows
    // that an offset of 0 was taken as 14 + 40 = 54. Read from byte 0, the pixel would be made of
    // the file's magic.
    EXPECT_EQ(decoded.pixel(0, 0), 0x030201u);
    EXPECT_EQ(decoded.xPelsPerMeter, 11811);
    EXPECT_EQ(decoded.yPelsPerMeter, 0);
}

// The decoder is tested on bytes in the other tests; here the same picture has to survive the way
// through a file on disk.
TEST(CraftedBmp, LoadsFromAFile)
{
    TempDir dir;
    const Bitmap picture = makeTestPicture(5, 4, PixelFormat::Indexed4);
    writeBytes(dir.file("photo.bmp"), files::encodeBmp(picture));
    EXPECT_TRUE(files::loadBmpFile(dir.file("photo.bmp").toStdString()) == picture);
}

// ==== BMP: files that are not valid ====

struct BadBmpCase {
    const char* name;
    // A function rather than finished bytes, so the file is built inside the test that uses it.
    std::function<Bytes()> make;
    std::string expectedMessage;
};

class BadBmp : public ::testing::TestWithParam<BadBmpCase> {};

// Compares the whole message, so a case that is refused for its size cannot pass as a damaged
// file, or the other way round. Cases that share kNotValid are not told apart by this check.
TEST_P(BadBmp, IsRefusedWithItsMessage)
{
    const Bytes file = GetParam().make();
    EXPECT_EQ(messageOf([&] { files::decodeBmp(file); }), GetParam().expectedMessage);
}

// A starting point that decodes, so that a refusal comes from the change a case makes to it.
Bytes validBmp()
{
    return files::encodeBmp(makeTestPicture(5, 3));
}

// Fills in pixels before it calls change, so the change has the last word and can replace them.
// Their number follows the width the fields have at that moment: 2 pixels take 8 bytes per row, so
// two rows make 16 bytes. That is also enough for 2 x 2 pixels of 32 bits, which MaskWithAGap
// needs.
BmpFields with(std::function<void(BmpFields&)> change, BmpFields fields = BmpFields{})
{
    if (fields.pixels.empty())
        fields.pixels.assign(std::size_t(Bitmap::strideFor(fields.width, PixelFormat::Bgr24)) * 2, 0x55);
    change(fields);
    return fields;
}

// Works on its own copy and returns it, so calls can be nested to change two fields. It overwrites
// four bytes, which must lie inside the file. The table uses offsets 10 for the data offset, 14
// for the header size, 18 for the width and 22 for the height.
Bytes patched(Bytes file, std::size_t at, std::uint32_t value)
{
    std::memcpy(file.data() + at, &value, 4);
    return file;
}

// The top-down case expects this same text, so the message must give the height without its minus
// sign.
const std::string kTooLarge =
    "The picture is too large: 100001 x 100001 pixels is more than the 100 megapixels this program opens";

// Some values sit at a limit on purpose. 9999 x 9999 is just under 100 million pixels, so that
// case is refused for its missing data and not as too large. 1,000,001 x 1 is far below the pixel
// limit, but one side is too long. The lowest 32-bit height has no positive counterpart, so it
// cannot simply be negated. The RLE cases step to column 7 of 6, to row 5 of 4, or write after the
// third of three rows; a run that merely overshoots its row is cut instead, as tested above.
INSTANTIATE_TEST_SUITE_P(
    Table, BadBmp,
    ::testing::Values(
        BadBmpCase{"Empty", [] { return Bytes{}; }, kNotValid},
        BadBmpCase{"WrongMagic", [] { auto f = validBmp(); f[1] = 'A'; return f; }, kNotValid},
        BadBmpCase{"JpegBytes", [] { return files::encodeJpeg(makeTestPicture(8, 8)); }, kNotValid},
        BadBmpCase{"CutFileHeader", [] { auto f = validBmp(); f.resize(12); return f; }, kNotValid},
        BadBmpCase{"CutInfoHeader", [] { auto f = validBmp(); f.resize(40); return f; }, kNotValid},
        BadBmpCase{"CutMasks", [] { auto f = craftBmp(with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; })); f.resize(60); return f; }, kNotValid},
        BadBmpCase{"UnknownHeaderSize", [] { return patched(validBmp(), 14, 20); }, kNotValid},
        BadBmpCase{"CutPixelData", [] { auto f = validBmp(); f.pop_back(); return f; }, kNotValid},
        BadBmpCase{"CutPixelsOfALargePicture", [] { return patched(patched(validBmp(), 18, 9999), 22, 9999); }, kNotValid},
        BadBmpCase{"NoPixelData", [] { auto f = validBmp(); f.resize(54); return f; }, kNotValid},
        BadBmpCase{"Width2Pow31", [] { return patched(validBmp(), 18, 0x80000000u); }, kNotValid},
        BadBmpCase{"NegativeWidth", [] { return patched(validBmp(), 18, std::uint32_t(-5)); }, kNotValid},
        BadBmpCase{"ZeroWidth", [] { return patched(validBmp(), 18, 0); }, kNotValid},
        BadBmpCase{"ZeroHeight", [] { return patched(validBmp(), 22, 0); }, kNotValid},
        BadBmpCase{"HeightMinInt", [] { return patched(validBmp(), 22, 0x80000000u); }, kNotValid},
        BadBmpCase{"OneSideTooLong", [] { return patched(patched(validBmp(), 18, 1'000'001), 22, 1); }, kNotValid},
        BadBmpCase{"OverPixelBudget", [] { return patched(patched(validBmp(), 18, 100001), 22, 100001); }, kTooLarge},
        BadBmpCase{"OverPixelBudgetTopDown", [] { return patched(patched(validBmp(), 18, 100001), 22, std::uint32_t(-100001)); }, kTooLarge},
        BadBmpCase{"OverPixelBudgetRle", [] { auto s = rle8Fields(); s.width = 100001; s.height = 100001; return craftBmp(s); }, kTooLarge},
        BadBmpCase{"DataOffsetPastTheEnd", [] { return patched(validBmp(), 10, 1'000'000); }, kNotValid},
        BadBmpCase{"DataOffsetHuge", [] { return patched(validBmp(), 10, 0xFFFFFFF0u); }, kNotValid},
        BadBmpCase{"DataOffsetInsideHeader", [] { return patched(validBmp(), 10, 20); }, kNotValid},
        BadBmpCase{"MissingOffsetHugeColourTable", [] { return craftBmp(with([](BmpFields& s) { s.dataOffset = 0; s.coloursUsed = 0xFFFFFFFFu; })); }, kNotValid},
        BadBmpCase{"TwoPlanes", [] { return craftBmp(with([](BmpFields& s) { s.planes = 2; })); }, kNotValid},
        BadBmpCase{"TwoBitsPerPixel", [] { return craftBmp(with([](BmpFields& s) { s.bitCount = 2; })); }, kNotValid},
        BadBmpCase{"ZeroBitsPerPixel", [] { return craftBmp(with([](BmpFields& s) { s.bitCount = 0; })); }, kNotValid},
        BadBmpCase{"CoreHeader16Bit", [] { return craftBmp(with([](BmpFields& s) { s.headerSize = 12; s.bitCount = 16; })); }, kNotValid},
        BadBmpCase{"Rle8On24Bit", [] { return craftBmp(with([](BmpFields& s) { s.compression = 1; })); }, kNotValid},
        BadBmpCase{"Rle4On8Bit", [] { auto s = rle8Fields(); s.compression = 2; return craftBmp(s); }, kNotValid},
        BadBmpCase{"BitfieldsOn24Bit", [] { return craftBmp(with([](BmpFields& s) { s.compression = 3; s.masks = {0xFF0000, 0xFF00, 0xFF}; })); }, kNotValid},
        BadBmpCase{"EmbeddedJpeg", [] { return craftBmp(with([](BmpFields& s) { s.compression = 4; })); }, kNotValid},
        BadBmpCase{"EmbeddedPng", [] { return craftBmp(with([](BmpFields& s) { s.compression = 5; })); }, kNotValid},
        BadBmpCase{"Os2HuffmanCompression", [] { return craftBmp(with([](BmpFields& s) { s.headerSize = 64; s.bitCount = 16; s.compression = 3; })); }, kNotValid},
        BadBmpCase{"Mask16BitsWide", [] { return craftBmp(with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; s.masks = {0x1F0000, 0x3E0, 0x1F}; })); }, kNotValid},
        BadBmpCase{"MaskWithAGap", [] { return craftBmp(with([](BmpFields& s) { s.bitCount = 32; s.compression = 3; s.masks = {0xF0F000, 0xFF, 0}; })); }, kNotValid},
        BadBmpCase{"RleDeltaPastTheRowEnd", [] { return craftBmp(rleFields(6, 4, false, {0x00, 0x02, 0x07, 0x00})); }, kNotValid},
        BadBmpCase{"RleDeltaPastTheLastRow", [] { return craftBmp(rleFields(6, 4, false, {0x00, 0x02, 0x00, 0x05})); }, kNotValid},
        BadBmpCase{"RlePixelsAfterTheLastRow", [] { return craftBmp(rleFields(7, 3, true, {0, 0, 0, 0, 0, 0, 0x01, 0x11})); }, kNotValid}),
    [](const auto& info) { return std::string(info.param.name); });

// The path is part of the message. A missing file, a folder and a device are all refused as
// unopenable, while an empty file can be opened and fails as an invalid bitmap. /dev/zero has no
// end, so a loader that read it until the end would not return.
TEST(BadBmp, UnreadablePaths)
{
    TempDir dir;
    const std::string missing = dir.file("missing.bmp").toStdString();
    EXPECT_EQ(messageOf([&] { files::loadBmpFile(missing); }), "Cannot open file " + missing);
    const std::string folder = dir.path().toStdString();
    EXPECT_EQ(messageOf([&] { files::loadBmpFile(folder); }), "Cannot open file " + folder);
    EXPECT_EQ(messageOf([&] { files::loadBmpFile("/dev/zero"); }), "Cannot open file /dev/zero");
    writeBytes(dir.file("empty.bmp"), {});
    EXPECT_EQ(messageOf([&] { files::loadBmpFile(dir.file("empty.bmp").toStdString()); }), kNotValid);
}

// Opening a named pipe for reading normally waits until a writer appears, so a loader that simply
// opened the path could hang. Both loaders get the same path, and the .jpg ending must make no
// difference to the BMP one.
TEST(UnreadablePaths, ANamedPipeIsRefusedWithoutWaitingForData)
{
    TempDir dir;
    const QString path = dir.file("x.jpg");
    testing_support::UnwrittenPipe pipe(path);
    const std::string name = path.toStdString();
    EXPECT_EQ(messageOf([&] { files::loadJpegFile(name); }), "Cannot open file " + name);
    EXPECT_EQ(messageOf([&] { files::loadBmpFile(name); }), "Cannot open file " + name);
    // Checked last, after both loaders have run, since the right message alone does not show that
    // neither of them waited.
    EXPECT_FALSE(pipe.wasReleased()) << "a reader waited on the pipe";
}

// A Bitmap without pixels has nothing to store, and decodeBmp refuses a width or height of 0. The
// writer therefore reports it with the same message instead of making a file that could not be
// read back.
TEST(BmpWriter, RefusesAnEmptyPicture)
{
    EXPECT_EQ(messageOf([] { files::encodeBmp(Bitmap()); }), kNotValid);
}

}  // namespace
