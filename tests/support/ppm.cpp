/*
 * Turns bitmaps into binary PPM bytes and reads binary PGM or PPM files back as 24-bit bitmaps.
 * Both directions go row by row from y = 0, one byte a sample with 255 as the maximum. Reading
 * checks the header and the length first and throws before a bitmap is made.
 */
#include "tests/support/ppm.h"

#include "tests/support/file_bytes.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace testing_support {

using platform::Bitmap;

std::string ppmBytes(const Bitmap& picture)
{
    std::string text = "P6\n" + std::to_string(picture.width()) + " " + std::to_string(picture.height()) + "\n255\n";
    text.reserve(text.size() + std::size_t(picture.width()) * std::size_t(picture.height()) * 3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const platform::Rgb colour = picture.pixel(x, y);
            text += char(platform::redOf(colour));
            text += char(platform::greenOf(colour));
            text += char(platform::blueOf(colour));
        }
    return text;
}

void writePpm(const QString& path, const Bitmap& picture)
{
    writeFileBytes(path, ppmBytes(picture));
}

Bitmap readPnm(const QString& path)
{
    const std::string text = readFileBytes(path);
    char kind = 0;
    int width = 0, height = 0, maximum = 0, headerLength = 0;
    // %n stores the characters consumed so far and does not count in sscanf's result, so 4 means
    // that all the fields were read. A '#' comment ahead of the maximum stops the match and so
    // throws.
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &width, &height, &maximum, &headerLength) != 4
        || maximum != 255 || (kind != '5' && kind != '6') || width < 0 || height < 0)
        throw std::runtime_error("not an 8-bit PGM or PPM file: " + path.toStdString());
    const int channels = kind == '6' ? 3 : 1;
    // One white-space character ends the header.
    if (text.size() < std::size_t(headerLength) + 1 + std::size_t(width) * std::size_t(height) * std::size_t(channels))
        throw std::runtime_error("cut PGM or PPM file: " + path.toStdString());
    // A 2 by 2 P6 file headed "P6\n2 2\n255\n" gives headerLength 10: its 12 sample bytes start at
    // offset 11, and the text needs 23.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(text.data()) + headerLength + 1;
    Bitmap picture(width, height, platform::PixelFormat::Bgr24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixels += channels)
            picture.setPixel(x, y, channels == 3 ? platform::makeRgb(pixels[0], pixels[1], pixels[2])
                                                 : platform::makeRgb(pixels[0], pixels[0], pixels[0]));
    return picture;
}

}  // namespace testing_support
