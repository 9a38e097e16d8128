// Photo metadata: turning pictures upright, reading Exif, XMP and colour
// profiles from JPEG files (damaged ones too), preparing them for saving,
// and the encoder writing them.
#include "files/jpeg_codec.h"
#include "files/metadata.h"
#include "files/orientation.h"
#include "core/exception.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using platform::Bitmap;
using platform::PixelFormat;
using platform::Rgb;
using namespace testing_support;

namespace {

// Builds JPEG files in memory, adds Exif, XMP and colour profile segments to a small encoded
// picture, and checks what the readers, the orientation code, the saving step and the encoder make
// of them. Much of the data flows one way: a file goes into readPhotoMetadata, its blocks into
// metadataForSaving, and the result into encodeJpeg. Results are often decoded by Exiv2 directly,
// so that the project's reader is not judged by itself. File bytes travel as strings, and bytesOf
// lends a view without owning it, so the string must live until the call using it has ended.
std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string asText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string plainJpeg(int width = 40, int height = 24)
{
    return asText(files::encodeJpeg(makeTestPicture(width, height)));
}

// ==== Turning upright ====

// The stored picture   a b c    and how each orientation shows it.
//                      d e f
struct UprightCase {
    int orientation;
    // Rows as seen after turning, top to bottom; orientation 6 turns "abc"/"def" into
    // "da"/"eb"/"fc".
    std::vector<std::string> rows;
};

void PrintTo(const UprightCase& c, std::ostream* out)
{
    *out << "orientation " << c.orientation;
}

class Upright : public ::testing::TestWithParam<UprightCase> {};

TEST_P(Upright, ShowsTheStoredPictureAsTheTagSays)
{
    // Index 0 has no letter, so a pixel of that colour adds nothing to a row and makes the
    // comparison fail.
    const std::map<char, int> label{{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}, {'f', 6}};
    platform::Palette palette;
    // Gives seven different colours, such as (30, 225, 7) for index 1 and (180, 75, 42) for index
    // 6, because the check below finds the letter by its colour.
    for (int i = 0; i < 7; ++i)
        palette.push_back(platform::makeRgb(i * 30, 255 - i * 30, i * 7));
    for (PixelFormat format : {PixelFormat::Indexed4, PixelFormat::Indexed8, PixelFormat::Bgr24}) {
        SCOPED_TRACE(int(format));
        Bitmap stored(3, 2, format, palette);
        // Unequal values make a forgotten swap of the two resolutions visible.
        stored.xPelsPerMeter = 1000;
        stored.yPelsPerMeter = 2000;
        const char* storedRows[] = {"abc", "def"};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                stored.setPixel(x, y, palette[std::size_t(label.at(storedRows[y][x]))]);

        const Bitmap upright = files::uprightPicture(stored, GetParam().orientation);

        const std::vector<std::string>& rows = GetParam().rows;
        ASSERT_EQ(upright.height(), int(rows.size()));
        ASSERT_EQ(upright.width(), int(rows[0].size()));
        EXPECT_EQ(upright.format(), format);
        EXPECT_EQ(upright.palette(), stored.palette());
        std::vector<std::string> seen;
        for (int y = 0; y < upright.height(); ++y) {
            std::string row;
            for (int x = 0; x < upright.width(); ++x)
                for (const auto& [name, index] : label)
                    if (upright.pixel(x, y) == palette[std::size_t(index)])
                        row += name;
            seen.push_back(row);
        }
        EXPECT_EQ(seen, rows);
        // Orientations 5 to 8 exchange width and height, and the resolutions must go with them:
        // tag 6 makes 3 by 2 into 2 by 3 and 1000 by 2000 into 2000 by 1000.
        const bool turned = files::swapsSides(GetParam().orientation);
        EXPECT_EQ(upright.xPelsPerMeter, turned ? 2000 : 1000);
        EXPECT_EQ(upright.yPelsPerMeter, turned ? 1000 : 2000);
    }
}

// The tests are named by position, because the minus sign of -6 is not allowed in a test name;
// "tag0" is therefore orientation 1.
INSTANTIATE_TEST_SUITE_P(EveryTag, Upright,
                         ::testing::Values(UprightCase{1, {"abc", "def"}}, UprightCase{2, {"cba", "fed"}},
                                           UprightCase{3, {"fed", "cba"}}, UprightCase{4, {"def", "abc"}},
                                           UprightCase{5, {"ad", "be", "cf"}}, UprightCase{6, {"da", "eb", "fc"}},
                                           UprightCase{7, {"fc", "eb", "da"}}, UprightCase{8, {"cf", "be", "ad"}},
                                           // Values outside the tag's range leave the picture as stored.
                                           UprightCase{0, {"abc", "def"}}, UprightCase{9, {"abc", "def"}},
                                           UprightCase{-6, {"abc", "def"}}, UprightCase{65535, {"abc", "def"}}),
                         [](const auto& info) { return "tag" + std::to_string(info.index); });

// Larger pictures in every pixel format: several tiles of the copy, odd
// sizes, and packed 1- and 4-bit rows. Each upright pixel is checked against
// the stored one the tag's geometry names.
class UprightFormats : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(UprightFormats, EveryPixelComesFromItsStoredPlace)
{
    const int width = 150, height = 71;
    const Bitmap stored = makeTestPicture(width, height, GetParam());
    const int right = width - 1, bottom = height - 1;
    // Maps a place in the upright picture to its place in the stored one. For orientation 6 the
    // upright picture is 71 wide and 150 high: (0, 0) comes from the stored (0, 70), the bottom
    // left, and (70, 149) from (149, 0), the top right.
    const std::map<int, std::function<std::pair<int, int>(int, int)>> storedPlace{
        {2, [&](int x, int y) { return std::pair{right - x, y}; }},
        {3, [&](int x, int y) { return std::pair{right - x, bottom - y}; }},
        {4, [&](int x, int y) { return std::pair{x, bottom - y}; }},
        {5, [&](int x, int y) { return std::pair{y, x}; }},
        {6, [&](int x, int y) { return std::pair{y, bottom - x}; }},
        {7, [&](int x, int y) { return std::pair{right - y, bottom - x}; }},
        {8, [&](int x, int y) { return std::pair{right - y, x}; }},
    };
    for (const auto& [orientation, place] : storedPlace) {
        const Bitmap upright = files::uprightPicture(stored, orientation);
        ASSERT_EQ(upright.width(), orientation >= 5 ? height : width) << orientation;
        // Wrong pixels are counted, as a check per pixel could print up to 10650 failures for one
        // orientation.
        int wrong = 0;
        for (int y = 0; y < upright.height(); ++y)
            for (int x = 0; x < upright.width(); ++x) {
                const auto [sx, sy] = place(x, y);
                // Indexes are compared where there is a palette, since two entries may hold the
                // same colour and a wrong index would then pass.
                const bool same = platform::isIndexed(GetParam())
                    ? upright.paletteIndexAt(x, y) == stored.paletteIndexAt(sx, sy)
                    : upright.pixel(x, y) == stored.pixel(sx, sy);
                wrong += !same;
            }
        EXPECT_EQ(wrong, 0) << "orientation " << orientation;
    }
    // Orientation 1 has no entry in the map; the whole bitmap must come back equal.
    EXPECT_EQ(files::uprightPicture(stored, 1), stored);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, UprightFormats,
                         ::testing::Values(PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8,
                                           PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Bgr24,
                                           PixelFormat::Bgrx32),
                         [](const auto& info) { return "bits" + std::to_string(int(info.param)); });

// ==== The encoder writes the blocks ====

TEST(JpegMetadataBlocks, WrittenAfterTheJfifHeaderAndReadBackAsGiven)
{
    const Bitmap picture = makeTestPicture(64, 40);
    files::JpegMetadataBlocks blocks;
    // The Exif block is bare TIFF bytes; the encoder puts the segment header in front, as the
    // check on segments[1] shows.
    const std::string tiff = exifBytes(cameraExif(1));
    blocks.exif.assign(tiff.begin(), tiff.end());
    blocks.xmp = xmpPacket(0, true);
    // Three segments' worth of profile.
    const std::string profile = makeIccProfile(150000);
    // A segment's length field tops out at 65535. Less its own 2 bytes and the 14 bytes of ICC
    // header, 65519 are left for the profile, so 150000 bytes need three segments.
    blocks.icc.assign(profile.begin(), profile.end());

    const std::string plain = asText(files::encodeJpeg(picture));
    const std::string written = asText(files::encodeJpeg(picture, blocks));

    // The picture's own encoding is untouched: without the added segments
    // the file is the one written without them.
    EXPECT_EQ(withoutMetadataSegments(written), plain);
    const auto segments = segmentsOf(written);
    // JFIF, Exif, XMP and three profile segments make six; the ASSERT guards the indexing below.
    ASSERT_GE(segments.size(), 6u);
    EXPECT_EQ(segments[0].first, 0xE0);  // JFIF stays first
    EXPECT_EQ(segments[1], std::pair(0xE1, kExifHeader + tiff));
    // Exif and XMP share the marker 0xE1, so the header text at the start of the payload tells
    // them apart.
    EXPECT_EQ(segments[2], std::pair(0xE1, kXmpHeader + blocks.xmp));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[std::size_t(3 + i)].first, 0xE2);
        // The 14 bytes are the header text, the segment's number counted from 1, and the total: 1
        // of 3, 2 of 3, 3 of 3.
        EXPECT_EQ(segments[std::size_t(3 + i)].second.substr(0, 14), kIccHeader + char(i + 1) + char(3));
    }

    // Exiv2, reading the whole file, finds the same.
    const ReadBack back = readBackMetadata(written);
    EXPECT_EQ(exifValue(back.exif, "Exif.Image.Model"), "Phone 7");
    EXPECT_EQ(back.xmpPacket, blocks.xmp);
    EXPECT_EQ(back.icc, profile);
    // And our reader gives back what was written.
    const files::JpegMetadataBlocks read = files::readJpegMetadataBlocks(bytesOf(written));
    EXPECT_EQ(read.exif, blocks.exif);
    EXPECT_EQ(read.xmp, blocks.xmp);
    EXPECT_EQ(read.icc, blocks.icc);
}

TEST(JpegMetadataBlocks, AnExifBlockLargerThanASegmentIsALibjpegError)
{
    files::JpegMetadataBlocks blocks;
    // Zeros are no TIFF structure, yet the encoder takes them: just the size is tested. One byte
    // over the limit throws, and after pop_back the exact limit passes.
    blocks.exif.assign(files::kMaxExifBytes + 1, 0);
    EXPECT_THROW(files::encodeJpeg(makeTestPicture(8, 8), blocks), platform::Exception);
    blocks.exif.pop_back();
    EXPECT_NO_THROW(files::encodeJpeg(makeTestPicture(8, 8), blocks));
}

// ==== Reading ====

TEST(ReadMetadata, APlainJpegCarriesNothing)
{
    const files::PhotoMetadata metadata = files::readPhotoMetadata(bytesOf(plainJpeg()));
    EXPECT_TRUE(metadata.empty());
    EXPECT_EQ(metadata.orientation, 1);
}

TEST(ReadMetadata, KeepsEachBlockAsTheFileHoldsIt)
{
    // Big-endian data must come back byte for byte, so the reader may not re-encode the block in
    // another byte order.
    const std::string tiff = exifBytes(cameraExif(6), Exiv2::bigEndian);
    const std::string packet = xmpPacket(6, true);
    // More than the 65519 bytes that one segment can carry, so the reader has to join chunks.
    const std::string profile = makeIccProfile(70000);
    const std::string file = withExif(withXmp(withIccProfile(plainJpeg(), profile), packet), tiff);

    const files::PhotoMetadata metadata = files::readPhotoMetadata(bytesOf(file));

    EXPECT_EQ(asText(metadata.blocks.exif), tiff);
    EXPECT_EQ(metadata.blocks.xmp, packet);
    EXPECT_EQ(asText(metadata.blocks.icc), profile);
    EXPECT_EQ(metadata.orientation, 6);
}

TEST(ShotDetails, ComeFromTheExifDataWithoutPaddingAndOnlyFromThere)
{
    Exiv2::ExifData padded = cameraExif(1);
    padded["Exif.Image.Make"] = "Testmaker  ";
    const struct {
        const char* name;
        std::string file;
        files::ShotDetails expected;
    } cases[] = {
        {"camera", withExif(plainJpeg(), exifBytes(cameraExif(1))), {"2023:05:17 14:03:59", "Testmaker", "Phone 7"}},
        {"big-endian, padded", withExif(plainJpeg(), exifBytes(padded, Exiv2::bigEndian)),
         {"2023:05:17 14:03:59", "Testmaker", "Phone 7"}},
        {"plain", plainJpeg(), {}},
        {"XMP only", withXmp(plainJpeg(), xmpPacket(1, true)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files::readShotDetails(files::readPhotoMetadata(bytesOf(c.file))), c.expected);
    }
}

TEST(ShotDetails, TheCameraNamesTheMakeOnlyWhenTheModelDoesNot)
{
    // These cases ask for more than a plain prefix test: in the second the model repeats just the
    // first word of the make, and in the fifth it matches in different letter case. The third and
    // fourth share nothing, so the make is put in front. An empty part leaves no stray space.
    const struct {
        const char* make;
        const char* model;
        const char* expected;
    } cases[] = {
        {"Canon", "Canon EOS R5", "Canon EOS R5"},
        {"NIKON CORPORATION", "NIKON D750", "NIKON D750"},
        {"SONY", "ILCE-7M3", "SONY ILCE-7M3"},
        {"samsung", "SM-G991B", "samsung SM-G991B"},
        {"Apple", "apple iPhone", "apple iPhone"},
        {"", "Phone 7", "Phone 7"},
        {"Testmaker", "", "Testmaker"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::cameraName(c.make, c.model), c.expected) << c.make << " / " << c.model;
}

struct OrientationCase {
    // Empty for the plain tag cases; the test's name is then made from the expected value.
    const char* name;
    std::function<std::string(const std::string& jpeg)> carrying;
    int expected;
};

class ReadOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ReadOrientation, ComesFromExifThenXmp)
{
    const files::PhotoMetadata metadata = files::readPhotoMetadata(bytesOf(GetParam().carrying(plainJpeg())));
    EXPECT_EQ(metadata.orientation, GetParam().expected);
}

// Lets a case store the orientation with a wrong type or with no value at all. Exiv2's add()
// clones the value, so a temporary may be passed.
std::string exifWithOrientation(const Exiv2::Value& value)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Testmaker";
    exif.add(Exiv2::ExifKey("Exif.Image.Orientation"), &value);
    return exifBytes(exif);
}

OrientationCase exifTag(int value)
{
    return {"", [value](const std::string& jpeg) { return withExif(jpeg, exifBytes(cameraExif(value))); }, value};
}

// The numbers 0 and 9, a text and an empty value count as no orientation, which leaves 1 unless
// the XMP packet has one. An empty Exif value with XMP 5 gives 5, while Exif 3 with XMP 8 gives 3.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadOrientation,
    ::testing::Values(
        exifTag(1), exifTag(2), exifTag(3), exifTag(4), exifTag(5), exifTag(6), exifTag(7), exifTag(8),
        OrientationCase{"zero", [](const std::string& j) { return withExif(j, exifBytes(cameraExif(0))); }, 1},
        OrientationCase{"nine", [](const std::string& j) { return withExif(j, exifBytes(cameraExif(9))); }, 1},
        OrientationCase{"text_instead_of_a_number",
                        [](const std::string& j) { return withExif(j, exifWithOrientation(Exiv2::AsciiValue("6"))); }, 1},
        OrientationCase{"no_value",
                        [](const std::string& j) { return withExif(j, exifWithOrientation(Exiv2::UShortValue())); }, 1},
        OrientationCase{"from_xmp_without_exif", [](const std::string& j) { return withXmp(j, xmpPacket(8, false)); }, 8},
        OrientationCase{"exif_before_xmp",
                        [](const std::string& j) { return withExif(withXmp(j, xmpPacket(8, false)), exifBytes(cameraExif(3))); },
                        3},
        OrientationCase{"xmp_when_exif_has_none",
                        [](const std::string& j) { return withExif(withXmp(j, xmpPacket(5, false)), exifWithOrientation(Exiv2::UShortValue())); },
                        5}),
    [](const auto& info) {
        return info.param.name[0] ? std::string(info.param.name) : "exif" + std::to_string(info.param.expected);
    });

// Damage of every kind: the block is left out (an XMP packet is kept as it
// came), the others and the picture stay.
struct DamageCase {
    const char* name;
    std::function<std::string(const std::string& jpeg)> damage;
    // Where Exiv2 may still make sense of part of a block, either is right.
    std::optional<bool> exifKept;
    bool xmpKept, iccKept;
};

class DamagedMetadata : public ::testing::TestWithParam<DamageCase> {};

// The length is given because the literal holds a zero byte. "II" marks little-endian numbers, and
// `rest` begins with the four-byte offset of the first directory.
std::string tiffHeaderThen(const std::string& rest)
{
    return std::string("II*\0", 4) + rest;
}

TEST_P(DamagedMetadata, IsLeftOutAndThePictureStillOpens)
{
    const std::string base = plainJpeg(48, 32);
    const std::string file = GetParam().damage(base);

    files::PhotoMetadata metadata;
    EXPECT_NO_THROW(metadata = files::readPhotoMetadata(bytesOf(file)));
    if (GetParam().exifKept) {
        EXPECT_EQ(!metadata.blocks.exif.empty(), *GetParam().exifKept);
    }
    EXPECT_EQ(!metadata.blocks.xmp.empty(), GetParam().xmpKept);
    EXPECT_EQ(!metadata.blocks.icc.empty(), GetParam().iccKept);
    EXPECT_EQ(metadata.orientation, 1);

    const files::JpegPhoto photo = files::decodeJpegPhoto(bytesOf(file));
    // Compared with the picture of the undamaged file, so damage in a metadata segment must not
    // show in the pixels.
    EXPECT_EQ(photo.picture, files::decodeJpeg(bytesOf(base)));
    // Saving what was kept works too.
    EXPECT_NO_THROW(files::encodeJpeg(photo.picture, files::metadataForSaving(metadata, 48, 32, true)));
}

const std::string kGoodXmp = xmpPacket(0, false);
const std::string kGoodIcc = makeIccProfile(3000);

std::string withGoodXmpAndIcc(const std::string& jpeg)
{
    return withXmp(withIccProfile(jpeg, kGoodIcc, 1000), kGoodXmp);
}

// In the case past the end the four bytes F0 FF 00 00 are the directory offset 65520, in a block
// of just 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedMetadata,
    ::testing::Values(
        DamageCase{"exif_not_tiff", [](const std::string& j) { return withExif(withGoodXmpAndIcc(j), "not a TIFF structure"); },
                   false, true, true},
        DamageCase{"exif_empty", [](const std::string& j) { return withExif(withGoodXmpAndIcc(j), ""); }, false, true, true},
        DamageCase{"exif_directory_past_the_end",
                   [](const std::string& j) { return withExif(withGoodXmpAndIcc(j), tiffHeaderThen(std::string("\xF0\xFF\x00\x00", 4))); },
                   false, true, true},
        DamageCase{"exif_directory_of_65535_entries",
                   [](const std::string& j) {
                       // The directory at offset 8 claims 0xFFFF entries of 12 bytes each, but 40
                       // bytes follow, room for three.
                       return withExif(withGoodXmpAndIcc(j), tiffHeaderThen(std::string("\x08\0\0\0\xFF\xFF", 6) + std::string(40, '\x11')));
                   },
                   false, true, true},
        DamageCase{"exif_cut_in_half",
                   [](const std::string& j) {
                       const std::string tiff = exifBytes(cameraExif(1));
                       return withExif(withGoodXmpAndIcc(j), tiff.substr(0, tiff.size() / 2));
                   },
                   std::nullopt, true, true},
        DamageCase{"exif_pointing_into_itself",
                   [](const std::string& j) {
                       // The first directory's next-directory link points back at it.
                       std::string tiff = tiffHeaderThen(std::string("\x08\0\0\0", 4));
                       tiff += std::string("\x01\0", 2);                                          // one entry:
                       // Tag 0x010F, type 2 (text), 4 characters counting the final zero. Four
                       // bytes fit into the entry's value field, so they stand there instead of an
                       // offset.
                       tiff += std::string("\x0F\x01\x02\0\x04\0\0\0\x43\x61\x6D\0", 12);       // Make "Cam"
                       // The directory starts at offset 8, after the 8 header bytes, so a link of
                       // 8 leads back to it. A reader that follows links without a check would not
                       // end.
                       tiff += std::string("\x08\0\0\0", 4);                                      // next: itself
                       return withExif(withGoodXmpAndIcc(j), tiff);
                   },
                   std::nullopt, true, true},
        // A packet that cannot be parsed is kept as it came (a save writes it back).
        DamageCase{"xmp_not_xml", [](const std::string& j) { return withExif(withXmp(withIccProfile(j, kGoodIcc), "<x:xmpmeta <<<"), exifBytes(cameraExif(1))); },
                   true, true, true},
        DamageCase{"icc_chunk_missing",
                   [](const std::string& j) {
                       // Chunks 1 and 3 of 3.
                       const std::string p = makeIccProfile(3000);
                       // The two bytes after the header are chunk number and count. Bytes 1000 to
                       // 1999 of the profile are in no chunk, and a profile with a gap must be
                       // dropped whole.
                       std::string file = withSegment(j, 0xE2, kIccHeader + "\x03\x03" + p.substr(2000));
                       file = withSegment(file, 0xE2, kIccHeader + "\x01\x03" + p.substr(0, 1000));
                       return withExif(withXmp(file, kGoodXmp), exifBytes(cameraExif(1)));
                   },
                   true, true, false},
        DamageCase{"icc_numbered_zero",
                   [](const std::string& j) {
                       // Chunk numbers start at 1, so "0 of 1" is invalid. The explicit length of
                       // 2 keeps the leading zero byte, which would otherwise end the string.
                       return withExif(withXmp(withSegment(j, 0xE2, kIccHeader + std::string("\0\x01", 2) + "abc"), kGoodXmp),
                                       exifBytes(cameraExif(1)));
                   },
                   true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMetadata, BytesThatAreNoJpegGiveNothing)
{
    // Nothing at all, another file type, and a JPEG start that breaks off inside the two-byte
    // length of its first segment; the explicit length keeps the final zero.
    for (const std::string& bytes : {std::string(), std::string("BM not a jpeg"), std::string("\xFF\xD8\xFF\xE1\x00", 5)}) {
        files::PhotoMetadata metadata;
        EXPECT_NO_THROW(metadata = files::readPhotoMetadata(bytesOf(bytes)));
        EXPECT_TRUE(metadata.empty());
        EXPECT_EQ(metadata.orientation, 1);
    }
}

// ==== Preparing for saving ====

files::PhotoMetadata phoneMetadata(int orientation, int xmpOrientation, bool withThumbnail = true)
{
    // Goes through a complete file and the reader, so the blocks are what opening a photo would
    // give. An XMP orientation of 0 leaves the tag out of the packet; the packet carries a
    // location in either case.
    const std::string thumbnail = withThumbnail ? asText(files::encodeJpeg(makeTestPicture(32, 24))) : std::string();
    const std::string file =
        withExif(withXmp(withIccProfile(plainJpeg(), makeIccProfile(5000)), xmpPacket(xmpOrientation, true)),
                 exifBytes(cameraExif(orientation, thumbnail)));
    return files::readPhotoMetadata(bytesOf(file));
}

Exiv2::ExifData decodedExif(const std::vector<std::uint8_t>& tiff)
{
    Exiv2::ExifData exif;
    // Exiv2 wants the bare TIFF bytes, without the header of the JPEG segment.
    Exiv2::ExifParser::decode(exif, tiff.data(), std::uint32_t(tiff.size()));
    return exif;
}

Exiv2::XmpData decodedXmp(const std::string& packet)
{
    Exiv2::XmpData xmp;
    EXPECT_EQ(Exiv2::XmpParser::decode(xmp, packet), 0);
    return xmp;
}

TEST(MetadataForSaving, NothingKeptGivesNothingToWrite)
{
    EXPECT_TRUE(files::metadataForSaving({}, 100, 50, false).empty());
    EXPECT_TRUE(files::metadataForSaving({}, 100, 50, true).empty());
}

// With a thumbnail to drop the block is written anew; without, Exiv2
// updates the values where they stand.
class ExifForSaving : public ::testing::TestWithParam<bool> {};

TEST_P(ExifForSaving, IsUprightAndSizedWithoutAnOldThumbnail)
{
    const bool withThumbnail = GetParam();
    const files::PhotoMetadata metadata = phoneMetadata(withThumbnail ? 6 : 1, 0, withThumbnail);
    // Makes sure of the starting point: if the input had no thumbnail to begin with, the later
    // checks that it is gone would pass for nothing.
    ASSERT_EQ(files::exiv2::sizeOf(Exiv2::ExifThumbC(decodedExif(metadata.blocks.exif)).copy()) != 0, withThumbnail);

    // 300 by 400 differs from the 40 by 24 of the file, so the new sizes must come from these
    // arguments.
    const files::JpegMetadataBlocks blocks = files::metadataForSaving(metadata, 300, 400, false);
    if (!withThumbnail) {
        EXPECT_EQ(blocks.exif.size(), metadata.blocks.exif.size()) << "updated in place";
    }

    const Exiv2::ExifData exif = decodedExif(blocks.exif);
    // The pixels are upright by now; leaving tag 6 would make a viewer turn the picture again.
    EXPECT_EQ(exifValue(exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(exif, "Exif.Photo.PixelXDimension"), "300");
    EXPECT_EQ(exifValue(exif, "Exif.Photo.PixelYDimension"), "400");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Make"), "Testmaker");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Model"), "Phone 7");
    EXPECT_EQ(exifValue(exif, "Exif.Photo.DateTimeOriginal"), "2023:05:17 14:03:59");
    EXPECT_EQ(exifValue(exif, "Exif.GPSInfo.GPSLatitude"), "50/1 5/1 1234/100");
    EXPECT_EQ(exifValue(exif, "Exif.GPSInfo.GPSMapDatum"), "WGS-84");
    EXPECT_EQ(files::exiv2::sizeOf(Exiv2::ExifThumbC(exif).copy()), 0u);
    EXPECT_EQ(countGroup(exif, "Thumbnail"), 0);
    EXPECT_EQ(blocks.icc, metadata.blocks.icc);
}

INSTANTIATE_TEST_SUITE_P(Thumbnail, ExifForSaving, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "carried" : "none"; });

TEST(MetadataForSaving, LeavingTheLocationOutRemovesEveryTraceOfIt)
{
    const files::PhotoMetadata metadata = phoneMetadata(1, 0);

    const files::JpegMetadataBlocks blocks = files::metadataForSaving(metadata, 40, 24, true);

    const Exiv2::ExifData exif = decodedExif(blocks.exif);
    EXPECT_EQ(countGroup(exif, "GPSInfo"), 0);
    // This tag in the main directory points to the GPS directory and has to go with it.
    EXPECT_EQ(exifValue(exif, "Exif.Image.GPSTag"), "(none)");
    EXPECT_EQ(exifValue(exif, "Exif.Photo.DateTimeOriginal"), "2023:05:17 14:03:59");
    // Not even the bytes: the block is written anew, not patched.
    EXPECT_EQ(asText(blocks.exif).find("WGS-84"), std::string::npos);
    const Exiv2::XmpData xmp = decodedXmp(blocks.xmp);
    EXPECT_EQ(countKeysStartingWith(xmp, "Xmp.exif.GPS"), 0);
    // Searches the raw text, which would also show a leftover that the key count misses.
    EXPECT_EQ(blocks.xmp.find("GPS"), std::string::npos);
    EXPECT_EQ(xmpValue(xmp, "Xmp.dc.title"), "lang=\"x-default\" Karlův most");
}

struct XmpCase {
    const char* name;
    int xmpOrientation;  // 0: none in the packet
    bool removeLocation;
    bool unchanged;  // the packet is written as it came
};

class XmpForSaving : public ::testing::TestWithParam<XmpCase> {};

TEST_P(XmpForSaving, IsRewrittenOnlyWhenSomethingChanges)
{
    const XmpCase& c = GetParam();
    const files::PhotoMetadata metadata = phoneMetadata(1, c.xmpOrientation);
    ASSERT_FALSE(metadata.blocks.xmp.empty());

    const std::string packet = files::metadataForSaving(metadata, 40, 24, c.removeLocation).xmp;

    // A rewritten packet may be formatted differently even with equal values, so an untouched one
    // is recognised by comparing the whole text.
    if (c.unchanged)
        EXPECT_EQ(packet, metadata.blocks.xmp);
    else
        EXPECT_NE(packet, metadata.blocks.xmp);
    const Exiv2::XmpData xmp = decodedXmp(packet);
    // The orientation is set to 1 where the packet had one and not added where it had none.
    EXPECT_EQ(xmpValue(xmp, "Xmp.tiff.Orientation"), c.xmpOrientation ? "1" : "(none)");
    EXPECT_EQ(xmpValue(xmp, "Xmp.dc.title"), "lang=\"x-default\" Karlův most");
    // The packet from phoneMetadata holds two GPS keys, which stay unless the location is to be
    // left out.
    EXPECT_EQ(countKeysStartingWith(xmp, "Xmp.exif.GPS"), c.removeLocation ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmpForSaving,
                         ::testing::Values(XmpCase{"no_orientation", 0, false, true},
                                           XmpCase{"already_upright", 1, false, true},
                                           XmpCase{"turned", 6, false, false},
                                           XmpCase{"location_left_out", 0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataForSaving, ExifFullToTheSegmentLimitStillFitsOne)
{
    // A block that just fits, without the orientation and sizes that saving adds.
    const auto blockWithComment = [](std::size_t length) {
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Testmaker";
        exif["Exif.Photo.UserComment"] = "charset=Ascii " + std::string(length, 'x');
        return exifBytes(exif);
    };
    std::size_t length = 65000;
    // Each further character adds one byte, so the gap to the limit is added to the length in one
    // step. The loop below then shortens it while the block is too big or, its size being less
    // than the length, has lost the comment.
    length += files::kMaxExifBytes - blockWithComment(length).size();
    // Exiv2 itself leaves a tag out that would make the block too large.
    while (blockWithComment(length).size() > files::kMaxExifBytes || blockWithComment(length).size() < length)
        --length;
    // At most 15 bytes are free now. Orientation and two sizes need three directory entries of 12
    // bytes, 36 in all, so saving cannot simply add them.
    ASSERT_GT(blockWithComment(length).size(), files::kMaxExifBytes - 16);
    const std::string file = withExif(plainJpeg(), blockWithComment(length));
    const files::PhotoMetadata metadata = files::readPhotoMetadata(bytesOf(file));
    // Shows that the reader kept so large a block; otherwise the rest would test nothing.
    ASSERT_FALSE(metadata.blocks.exif.empty());

    const files::JpegMetadataBlocks blocks = files::metadataForSaving(metadata, 40, 24, false);

    EXPECT_LE(blocks.exif.size(), files::kMaxExifBytes);
    const Exiv2::ExifData exif = decodedExif(blocks.exif);
    EXPECT_EQ(exifValue(exif, "Exif.Image.Make"), "Testmaker");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Orientation"), "1");
    EXPECT_NO_THROW(files::encodeJpeg(makeTestPicture(40, 24), blocks));
}

// ==== Opening ====

TEST(DecodeJpegPhoto, TurnsThePictureAsTheTagSays)
{
    const std::string base = plainJpeg(40, 24);
    // Decoded from the same base as the tagged files, so JPEG's losses are equal on both sides and
    // the comparison can be exact.
    const Bitmap stored = files::decodeJpeg(bytesOf(base));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const files::JpegPhoto photo =
            files::decodeJpegPhoto(bytesOf(withExif(base, exifBytes(cameraExif(orientation)))));
        // The tag is reported as the file had it, though the picture is already turned.
        EXPECT_EQ(photo.metadata.orientation, orientation);
        EXPECT_EQ(photo.picture, files::uprightPicture(stored, orientation)) << orientation;
    }
}

}  // namespace
