#include "files/bmp_codec.h"
#include "files/jpeg_codec.h"
#include "tests/support/exif_thumbnail.h"
#include "tests/support/jpeg_metadata.h"
#include "tests/support/libjpeg_encoder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

platform::Bitmap picture(int width, int height, platform::PixelFormat format)
{
    platform::Palette palette;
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
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A JPEG in one of the codings that libjpeg writes besides our own save:
// the ways saving with the blocks kept has to read and write again. A gray
// picture takes the first third of each colour row's samples.
std::vector<std::uint8_t> codedAs(int width, int height, const testing_support::LibjpegCoding& coding)
{
    const int samplesPerRow = width * (coding.input == JCS_GRAYSCALE ? 1 : 3);
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(samplesPerRow) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < samplesPerRow; ++i)
            samples.push_back(std::uint8_t(i / 3 * 9 + y * (i % 3 + 3)));
    return testing_support::encodeWithLibjpeg(samples.data(), width, height, coding);
}

}  // namespace

// Writes small valid files of every pixel format into FOLDER/bmp, FOLDER/jpeg,
// JPEGs carrying Exif thumbnails in both byte orders into FOLDER/exif, photos
// with Exif, XMP and colour profiles into FOLDER/metadata and file names into
// FOLDER/extension.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    using platform::PixelFormat;
    for (PixelFormat format : {PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8,
                               PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Bgr24, PixelFormat::Bgrx32}) {
        const auto bitmap = picture(5, 3, format);
        write(folder + "/bmp/seed" + std::to_string(int(format)) + ".bmp", files::encodeBmp(bitmap));
    }
    write(folder + "/jpeg/colour.jpg", files::encodeJpeg(picture(17, 9, PixelFormat::Bgr24)));
    write(folder + "/jpeg/large_block.jpg", files::encodeJpeg(picture(40, 33, PixelFormat::Bgr24)));
    write(folder + "/jpeg/gray.jpg", codedAs(21, 19, {.input = JCS_GRAYSCALE}));
    write(folder + "/jpeg/full_chroma.jpg", codedAs(21, 19, {.fullSampling = true}));
    write(folder + "/jpeg/progressive.jpg", codedAs(37, 23, {.progressive = true}));
    write(folder + "/jpeg/arithmetic.jpg", codedAs(37, 23, {.arithmetic = true}));
    write(folder + "/jpeg/restarts.jpg", codedAs(37, 23, {.restartInterval = 2}));
    const auto asText = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string photo = asText(files::encodeJpeg(picture(64, 48, PixelFormat::Bgr24)));
    const std::string thumbnail = asText(files::encodeJpeg(picture(16, 12, PixelFormat::Bgr24)));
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
        save("phone.jpg", withExif(withXmp(withIccProfile(small, profile, 700), xmpPacket(6, true)),
                                   exifBytes(cameraExif(6, thumbnail), Exiv2::littleEndian)));
        save("big_endian.jpg", withExif(small, exifBytes(cameraExif(8), Exiv2::bigEndian)));
        save("xmp_only.jpg", withXmp(small, xmpPacket(3, false)));
        save("profile_only.jpg", withIccProfile(small, profile));
    }
    int index = 0;
    for (const char* name : {"/home/a/photo.JPG", "shot.bmp", "a.b/c", "C:\\x.jpg", ".jpg", "noext", "x.jpeg"})
        std::ofstream(folder + "/extension/name" + std::to_string(index++)) << name;
    return 0;
}
