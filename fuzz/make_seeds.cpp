/*
 * Writes a set of small input files, sorted into one subfolder per kind, under the folder given as
 * the only argument. The pictures are computed from pixel coordinates, encoded by the program's
 * own codecs or by the test support helpers, and stored through write or a short-lived file
 * stream. The subfolders have to exist beforehand, because a file stream creates files but no
 * directories.
 */
#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "tests/support/exif_thumbnail.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/libjpeg_encoder.h"
#include "tests/support/picture_makers.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

platform::Bitmap picture(int width, int height, platform::PixelFormat format)
{
    platform::Palette palette;
    // The palette is filled up to the format's capacity; a capacity of 0 leaves it empty.
    for (int i = 0; i < platform::paletteCapacity(format); ++i)
        palette.push_back(platform::makeRgb(i * 37, 255 - i * 11, i * 5));
    platform::Bitmap bitmap(width, height, format, palette);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, platform::makeRgb(x * 40, y * 30, (x + y) * 20));
    return bitmap;
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A JPEG in one of the codings that libjpeg writes besides our own save:
// the ways saving with the blocks kept has to read and write again. A gray
// picture takes the first third of each colour row's samples.
std::vector<std::uint8_t> codedAs(int width, int height, const testing_support::LibjpegCoding& coding)
{
    // The row length has to agree with the colour space in coding, because the encoder gets only a
    // pointer and the picture's size, not the length of the buffer.
    const int samplesPerRow = width * (coding.input == JCS_GRAYSCALE ? 1 : 3);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(samplesPerRow) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < samplesPerRow; ++i)
            samples.push_back(std::uint8_t(i / 3 * 9 + y * (i % 3 + 3)));
    // In colour, i / 3 is the column and i % 3 the channel. The cast keeps the low eight bits: the
    // last sample of a 37 by 23 picture is 36 * 9 + 22 * 5 = 434, stored as 178.
    return testing_support::encodeWithLibjpeg(samples.data(), width, height, coding);
}

}  // namespace

// Writes small valid files of every pixel format into FOLDER/bmp, FOLDER/jpeg,
// JPEGs carrying Exif thumbnails in both byte orders into FOLDER/exif, photos
// with Exif, XMP and colour profiles into FOLDER/metadata, file names into
// FOLDER/extension, and PNG, WebP, TIFF, HEIC and AVIF files of every kind
// into FOLDER/png, FOLDER/webp, FOLDER/tiff and FOLDER/heif.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    using platform::PixelFormat;
    // The number in each file name is the format's enum value, so the names stay distinct. A width
    // of 5 makes row padding necessary: at 24 bits a row has 15 bytes, which BMP rounds up to 16.
    for (PixelFormat format : {PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8,
                               PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32}) {
        const auto bitmap = picture(5, 3, format);
        write(folder + "/bmp/seed" + std::to_string(int(format)) + ".bmp", files::encodeBmp(bitmap));
    }
    // 17 by 9 is one pixel more than a multiple of JPEG's 8-pixel blocks in both directions, so
    // the blocks at the right and bottom edges are only partly covered by the picture.
    write(folder + "/jpeg/colour.jpg", files::encodeJpeg(picture(17, 9, PixelFormat::Bgr24)));
    write(folder + "/jpeg/large_block.jpg", files::encodeJpeg(picture(40, 33, PixelFormat::Bgr24)));
    write(folder + "/jpeg/gray.jpg", codedAs(21, 19, {.input = JCS_GRAYSCALE}));
    write(folder + "/jpeg/full_chroma.jpg", codedAs(21, 19, {.fullSampling = true}));
    write(folder + "/jpeg/progressive.jpg", codedAs(37, 23, {.progressive = true}));
    write(folder + "/jpeg/arithmetic.jpg", codedAs(37, 23, {.arithmetic = true}));
    write(folder + "/jpeg/restarts.jpg", codedAs(37, 23, {.restartInterval = 2}));
    // The metadata helpers work on strings. Building from the iterator range keeps zero bytes,
    // where a C string would stop at the first.
    const auto asText = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string photo = asText(files::encodeJpeg(picture(64, 48, PixelFormat::Bgr24)));
    const std::string thumbnail = asText(files::encodeJpeg(picture(16, 12, PixelFormat::Bgr24)));
    // Both files use the same photo and thumbnail, so the byte order is the only argument that
    // differs.
    for (bool bigEndian : {false, true}) {
        const std::string withThumbnail = testing_support::withExifThumbnail(photo, thumbnail, bigEndian);
        std::ofstream(folder + (bigEndian ? "/exif/big_endian.jpg" : "/exif/little_endian.jpg"), std::ios::binary)
            << withThumbnail;
    }
    {
        using namespace testing_support;
        const std::string profile = makeIccProfile(2000);
        const std::string small = asText(files::encodeJpeg(picture(8, 8, PixelFormat::Bgr24)));
        const auto save = [&](const char* name, const std::string& bytes) {
            std::ofstream(folder + "/metadata/" + name, std::ios::binary) << bytes;
        };
        // Read from the inside out: the colour profile goes into the small JPEG first, then the
        // XMP packet, then the Exif data with the thumbnail encoded above.
        save("phone.jpg", withExif(withXmp(withIccProfile(small, profile, 700), xmpPacket(6, true)),
                                   exifBytes(cameraExif(6, thumbnail), Exiv2::littleEndian)));
        save("big_endian.jpg", withExif(small, exifBytes(cameraExif(8), Exiv2::bigEndian)));
        save("xmp_only.jpg", withXmp(small, xmpPacket(3, false)));
        save("profile_only.jpg", withIccProfile(small, profile));
    }
    {
        using namespace testing_support;
        Extras extras;
        extras.exif = exifBytes(cameraExif(6));
        extras.xmp = xmpPacket(0, false);
        extras.icc = makeIccProfile(300);
        // Four bytes are replaced by four, so the profile keeps its length. The count is spelled
        // out because a literal holding only a zero character would convert to an empty string.
        extras.icc.replace(64, 4, std::string(4, '\0'));
        // Channels and bits per channel, which also form the file name: 3 and 16 give "3x16". Two
        // channels are used at 8 bits only.
        for (const auto& [channels, depth] : {std::pair{1, 8}, {2, 8}, {3, 8}, {4, 8}, {1, 16}, {3, 16}, {4, 16}}) {
            const SourcePicture small = blockPicture(12, 8, channels, depth);
            const std::string name = std::to_string(channels) + "x" + std::to_string(depth);
            write(folder + "/png/" + name + ".png", makePng(small));
            write(folder + "/tiff/" + name + ".tif", makeTiff(small));
            // WebP stores 8 bits per channel, and a PNG palette holds 8-bit colours, so the 16-bit
            // pictures have no such variants.
            if (depth == 8) {
                write(folder + "/webp/" + name + ".webp", makeWebp(small));
                write(folder + "/png/" + name + "_palette.png", makePng(small, {}, PngOptions{true, false, false}));
                write(folder + "/tiff/" + name + "_palette.tif", makeTiff(small, {}, TiffOptions{true, true, 1}));
            }
        }
        const SourcePicture colour = blockPicture(16, 16, 4, 8);
        write(folder + "/png/metadata.png", makePng(colour, extras));
        write(folder + "/png/interlaced.png", makePng(colour, {}, PngOptions{false, true, true}));
        write(folder + "/webp/metadata.webp", makeWebp(colour, extras));
        write(folder + "/webp/lossy.webp", makeWebp(colour, {}, 80));
        write(folder + "/webp/animated.webp", makeAnimatedWebp({colour, blockPicture(16, 16, 4, 8)}));
        // A copy, so that the orientation set here stays out of extras, from which the HEIF set
        // below starts afresh.
        Extras tiffExtras = extras;
        tiffExtras.orientation = 6;
        write(folder + "/tiff/metadata.tif", makeTiff(colour, tiffExtras, TiffOptions{false, true, 2}));
        write(folder + "/tiff/plain.tif", makeTiff(colour, {}, TiffOptions{false, false, 1}));
        Extras heifExtras = extras;
        heifExtras.orientation = 6;
        write(folder + "/heif/metadata.heic", makeHeif(colour, HeifCodec::Hevc, heifExtras));
        write(folder + "/heif/collection.heic", makeHeif(blockPicture(16, 16, 3, 8), HeifCodec::Hevc, {}, true));
        write(folder + "/heif/photo.avif", makeHeif(colour, HeifCodec::Av1, heifExtras));
    }
    int index = 0;
    // Each path is the content of a file, not its name, since several contain separators. They
    // cover an upper-case extension, a dot in the folder only, a backslash, a name that is all
    // extension, and none at all. No line end is added, as it would become part of the path.
    for (const char* name : {"/home/a/photo.JPG", "shot.bmp", "a.b/c", "C:\\x.jpg", ".jpg", "noext", "x.jpeg", "x.heic"})
        std::ofstream(folder + "/extension/name" + std::to_string(index++)) << name;
    return 0;
}
