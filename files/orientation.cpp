#include "files/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace files {

using platform::Bitmap;

namespace {

// Where the upright pixel (x, y) lies in the stored picture:
// stored x = x0 + xx * x + xy * y, stored y = y0 + yx * x + yy * y.
struct SourceMap {
    int x0, xx, xy;
    int y0, yx, yy;
};

SourceMap sourceMap(int orientation, int storedWidth, int storedHeight)
{
    const int right = storedWidth - 1;
    const int bottom = storedHeight - 1;
    switch (orientation) {
    case 2: return {right, -1, 0, 0, 0, 1};
    case 3: return {right, -1, 0, bottom, 0, -1};
    case 4: return {0, 1, 0, bottom, 0, -1};
    case 5: return {0, 0, 1, 0, 1, 0};
    case 6: return {0, 0, 1, bottom, -1, 0};
    case 7: return {right, 0, -1, bottom, -1, 0};
    case 8: return {right, 0, -1, 0, 1, 0};
    default: return {0, 1, 0, 0, 0, 1};
    }
}

// Whole-byte pixels: walks the stored picture with pointer steps. Works in
// tiles so that a quarter turn, which reads the stored picture down its
// columns, stays within the cache.
template <std::size_t kBytes>
void copyPixels(const Bitmap& stored, Bitmap& upright, const SourceMap& map)
{
    constexpr int kTile = 64;
    const std::ptrdiff_t stride = stored.stride();
    const std::ptrdiff_t stepX = std::ptrdiff_t(map.xx) * std::ptrdiff_t(kBytes) + std::ptrdiff_t(map.yx) * stride;
    const std::ptrdiff_t stepY = std::ptrdiff_t(map.xy) * std::ptrdiff_t(kBytes) + std::ptrdiff_t(map.yy) * stride;
    // Offsets rather than pointers: a step past the last pixel read stays a number.
    const std::uint8_t* bits = stored.bits();
    const std::ptrdiff_t origin = std::ptrdiff_t(map.y0) * stride + std::ptrdiff_t(map.x0) * std::ptrdiff_t(kBytes);
    const int width = upright.width();
    const int height = upright.height();
    for (int tileY = 0; tileY < height; tileY += kTile) {
        const int tileBottom = std::min(height, tileY + kTile);
        for (int tileX = 0; tileX < width; tileX += kTile) {
            const int tileRight = std::min(width, tileX + kTile);
            for (int y = tileY; y < tileBottom; ++y) {
                std::uint8_t* target = upright.row(y) + std::size_t(tileX) * kBytes;
                std::ptrdiff_t source = origin + stepY * y + stepX * tileX;
                for (int x = tileX; x < tileRight; ++x, target += kBytes, source += stepX)
                    std::memcpy(target, bits + source, kBytes);
            }
        }
    }
}

// 1- and 4-bit pictures, pixel by pixel (no decoder makes them; bitmaps can).
void copyIndices(const Bitmap& stored, Bitmap& upright, const SourceMap& map)
{
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            upright.setPaletteIndexAt(
                x, y, stored.paletteIndexAt(map.x0 + map.xx * x + map.xy * y, map.y0 + map.yx * x + map.yy * y));
}

// The orientation that turns the upright picture back as stored.
int inverseOf(int orientation)
{
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

}  // namespace

bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

Bitmap uprightPicture(Bitmap stored, int orientation)
{
    if (orientation < 2 || orientation > 8 || stored.isEmpty())
        return stored;
    const bool swap = swapsSides(orientation);
    Bitmap upright(swap ? stored.height() : stored.width(), swap ? stored.width() : stored.height(), stored.format(),
                   stored.palette());
    upright.xPelsPerMeter = swap ? stored.yPelsPerMeter : stored.xPelsPerMeter;
    upright.yPelsPerMeter = swap ? stored.xPelsPerMeter : stored.yPelsPerMeter;
    const SourceMap map = sourceMap(orientation, stored.width(), stored.height());
    switch (platform::bitsPerPixel(stored.format())) {
    case 8: copyPixels<1>(stored, upright, map); break;
    case 16: copyPixels<2>(stored, upright, map); break;
    case 24: copyPixels<3>(stored, upright, map); break;
    case 32: copyPixels<4>(stored, upright, map); break;
    default: copyIndices(stored, upright, map); break;
    }
    return upright;
}

QRect storedRect(const QRect& upright, int orientation, int storedWidth, int storedHeight)
{
    if (upright.isEmpty())
        return {};
    const SourceMap map = sourceMap(orientation < 1 || orientation > 8 ? 1 : orientation, storedWidth, storedHeight);
    const auto stored = [&](int x, int y) {
        return QPoint(map.x0 + map.xx * x + map.xy * y, map.y0 + map.yx * x + map.yy * y);
    };
    const QPoint a = stored(upright.left(), upright.top());
    const QPoint b = stored(upright.right(), upright.bottom());
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

Bitmap storedPixels(const Bitmap& upright, int orientation, const QRect& storedArea)
{
    Bitmap stored(storedArea.width(), storedArea.height(), upright.format(), upright.palette());
    if (orientation < 1 || orientation > 8)
        orientation = 1;
    // Stored pixel -> upright pixel is the inverse orientation's map on the upright picture.
    const SourceMap map = sourceMap(inverseOf(orientation), upright.width(), upright.height());
    const int bits = platform::bitsPerPixel(upright.format());
    const auto bytes = std::size_t(bits / 8);
    for (int y = 0; y < storedArea.height(); ++y) {
        const int sy = storedArea.top() + y;
        for (int x = 0; x < storedArea.width(); ++x) {
            const int sx = storedArea.left() + x;
            const int ux = map.x0 + map.xx * sx + map.xy * sy;
            const int uy = map.y0 + map.yx * sx + map.yy * sy;
            if (bits >= 8)
                std::memcpy(stored.row(y) + std::size_t(x) * bytes, upright.row(uy) + std::size_t(ux) * bytes, bytes);
            else
                stored.setPaletteIndexAt(x, y, upright.paletteIndexAt(ux, uy));
        }
    }
    return stored;
}

}  // namespace files
