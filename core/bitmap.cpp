/*
 * Stores pictures as padded rows of packed pixels and reads, writes, compares and converts them in
 * seven pixel formats. The size is checked first, then the stride and byte count are derived from
 * it, and the pixel block is allocated to match. Pixel access goes through row(); its writing form
 * calls detach() when the block is shared, so copies stay independent. Indexed formats go through
 * the palette in both directions: an index looks up a colour, and a colour is stored as the index
 * of its nearest entry.
 */
#include "core/bitmap.h"

#include "core/exception.h"
#include "core/large_buffer.h"

#include <climits>
#include <cstring>
#include <string>

namespace platform {

int bitsPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Indexed1: return 1;
    case PixelFormat::Indexed4: return 4;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return 16;
    case PixelFormat::Bgr24: return 24;
    case PixelFormat::Bgrx32: return 32;
    }
    return 24;
}

bool isIndexed(PixelFormat format)
{
    return format == PixelFormat::Indexed1 || format == PixelFormat::Indexed4
        || format == PixelFormat::Indexed8;
}

int paletteCapacity(PixelFormat format)
{
    return isIndexed(format) ? 1 << bitsPerPixel(format) : 0;
}

void checkPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels)
{
    // Limiting each side first keeps the product below at 10^12 or less, far inside 64 bits. Zero
    // sides pass, and so does a picture of exactly maxPixels: 10000 x 10000 fits the default
    // budget, 10001 x 10000 does not.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        throw Exception("Bitmap image is not valid");
    if (width * height > maxPixels)
        throw Exception("The picture is too large: " + std::to_string(width) + " x "
                        + std::to_string(height) + " pixels is more than the "
                        + std::to_string(maxPixels / 1'000'000) + " megapixels this program opens");
}

int Bitmap::strideFor(int width, PixelFormat format)
{
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which become 4
    // words or 16 bytes.
    const std::int64_t bits = std::int64_t(width) * bitsPerPixel(format);
    return int(((bits + 31) / 32) * 4);
}

Bitmap::Bitmap(int width, int height, PixelFormat format, Palette palette)
    : format_(format), palette_(std::move(palette))
{
    if (isIndexed(format_) && palette_.size() > std::size_t(paletteCapacity(format_)))
        palette_.resize(std::size_t(paletteCapacity(format_)));
    resize(width, height);
}

void Bitmap::setPalette(Palette palette)
{
    // Extra entries are cut because no index of this format could reach them. The stored indices
    // stay as they are, so existing pixels take on the new palette's colours.
    if (isIndexed(format_) && palette.size() > std::size_t(paletteCapacity(format_)))
        palette.resize(std::size_t(paletteCapacity(format_)));
    palette_ = std::move(palette);
}

void Bitmap::resize(int width, int height)
{
    // The check comes before any member changes, so a refused size leaves the picture as it was.
    checkPictureSize(width, height);
    width_ = width;
    height_ = height;
    stride_ = strideFor(width, format_);
    byteCount_ = std::size_t(stride_) * std::size_t(height_);
    // A new block replaces the old one instead of being cleared in place, so copies that share the
    // old block keep their contents.
    pixels_ = zeroedBlock(byteCount_);
}

void Bitmap::detach()
{
    // The block need not be cleared, as the copy fills all of it. Other holders keep the old
    // block.
    std::shared_ptr<std::uint8_t[]> own = uninitializedBlock(byteCount_);
    std::memcpy(own.get(), pixels_.get(), byteCount_);
    pixels_ = std::move(own);
}

int Bitmap::paletteIndexAt(int x, int y) const
{
    const std::uint8_t* line = row(y);
    switch (format_) {
    // The leftmost pixel sits in the highest bit: x = 10 is byte 1, shift 5. With 4 bits, even x
    // is the high half of the byte and odd x the low half.
    case PixelFormat::Indexed1: return (line[x >> 3] >> (7 - (x & 7))) & 1;
    case PixelFormat::Indexed4: return (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    case PixelFormat::Indexed8: return line[x];
    default: return 0;
    }
}

void Bitmap::setPaletteIndexAt(int x, int y, int index)
{
    std::uint8_t* line = row(y);
    switch (format_) {
    case PixelFormat::Indexed1: {
        const int shift = 7 - (x & 7);
        // The old bit is cleared before the new one is merged in, which keeps the other seven
        // pixels of the byte. Only the lowest bit of index is used, so 2 is stored as 0.
        line[x >> 3] = std::uint8_t((line[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    case PixelFormat::Indexed4: {
        const int shift = (x & 1) ? 0 : 4;
        line[x >> 1] = std::uint8_t((line[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
        break;
    }
    case PixelFormat::Indexed8: line[x] = std::uint8_t(index); break;
    default: break;
    }
}

Rgb Bitmap::pixel(int x, int y) const
{
    const std::uint8_t* line = row(y);
    switch (format_) {
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
    case PixelFormat::Indexed8: {
        const auto index = std::size_t(paletteIndexAt(x, y));
        // An index past the end of a short palette reads as black.
        return index < palette_.size() ? palette_[index] : 0;
    }
    case PixelFormat::Rgb555: {
        const int w = line[2 * x] | (line[2 * x + 1] << 8);
        const int r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
        // Repeating the top bits in the low ones stretches 5 bits over the full range: 31 gives
        // 248 | 7 = 255, where a plain shift would stop at 248.
        return makeRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    case PixelFormat::Rgb565: {
        const int w = line[2 * x] | (line[2 * x + 1] << 8);
        const int r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
        return makeRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
    case PixelFormat::Bgr24: return makeRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
    case PixelFormat::Bgrx32: return makeRgb(line[4 * x + 2], line[4 * x + 1], line[4 * x]);
    }
    return 0;
}

void Bitmap::setPixel(int x, int y, Rgb colour)
{
    std::uint8_t* line = row(y);
    const int r = redOf(colour), g = greenOf(colour), b = blueOf(colour);
    switch (format_) {
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
    case PixelFormat::Indexed8: setPaletteIndexAt(x, y, nearestPaletteIndex(colour)); break;
    case PixelFormat::Rgb555: {
        // The low bits are lost here, so a colour may read back changed: red 200 is stored as 25
        // and pixel() returns 206.
        const int w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        line[2 * x] = std::uint8_t(w);
        line[2 * x + 1] = std::uint8_t(w >> 8);
        break;
    }
    case PixelFormat::Rgb565: {
        const int w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        line[2 * x] = std::uint8_t(w);
        line[2 * x + 1] = std::uint8_t(w >> 8);
        break;
    }
    case PixelFormat::Bgr24:
        line[3 * x] = std::uint8_t(b);
        line[3 * x + 1] = std::uint8_t(g);
        line[3 * x + 2] = std::uint8_t(r);
        break;
    case PixelFormat::Bgrx32:
        line[4 * x] = std::uint8_t(b);
        line[4 * x + 1] = std::uint8_t(g);
        line[4 * x + 2] = std::uint8_t(r);
        // The unused byte gets a fixed value because operator== compares raw bytes, this one
        // included.
        line[4 * x + 3] = 0;
        break;
    }
}

int Bitmap::nearestPaletteIndex(Rgb colour) const
{
    int best = 0;
    long bestDistance = LONG_MAX;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const long dr = redOf(palette_[i]) - redOf(colour);
        const long dg = greenOf(palette_[i]) - greenOf(colour);
        const long db = blueOf(palette_[i]) - blueOf(colour);
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison gives ties to the lowest index. An empty palette leaves the result
        // at 0.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

bool operator==(const Bitmap& a, const Bitmap& b)
{
    // Equal byte counts keep memcmp inside both blocks. Shared blocks need no comparison, and
    // empty pictures skip memcmp, as their pointers may be null. The resolution is not compared.
    return a.width_ == b.width_ && a.height_ == b.height_ && a.format_ == b.format_ && a.palette_ == b.palette_
        && a.byteCount_ == b.byteCount_
        && (a.pixels_ == b.pixels_ || a.byteCount_ == 0 || std::memcmp(a.pixels_.get(), b.pixels_.get(), a.byteCount_) == 0);
}

Bitmap convertFormat(const Bitmap& source, PixelFormat format, const Palette& palette)
{
    // The constructor cuts the palette to the format's capacity, so setPixel searches only entries
    // that the target can store.
    Bitmap result(source.width(), source.height(), format, palette);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            result.setPixel(x, y, source.pixel(x, y));
    result.xPelsPerMeter = source.xPelsPerMeter;
    result.yPelsPerMeter = source.yPelsPerMeter;
    return result;
}

}  // namespace platform
