#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Pixel layouts as a device-independent bitmap stores them in memory:
// indexed formats pack pixels most significant bits first, 15/16-bit pixels are
// little-endian words (5-5-5 / 5-6-5), 24-bit is B,G,R and 32-bit is B,G,R,X.
enum class PixelFormat : int {
    Indexed1 = 1,
    Indexed4 = 4,
    Indexed8 = 8,
    Rgb555 = 15,
    Rgb565 = 16,
    Bgr24 = 24,
    Bgrx32 = 32,
};

int bitsPerPixel(PixelFormat format);
bool isIndexed(PixelFormat format);
int paletteCapacity(PixelFormat format);  // 2, 16, 256, or 0 for direct colour

// Colours inside a bitmap are 0x00RRGGBB (same order as QRgb, without alpha).
using Rgb = std::uint32_t;
using Palette = std::vector<Rgb>;

inline constexpr Rgb makeRgb(int r, int g, int b)
{
    return (Rgb(r & 0xFF) << 16) | (Rgb(g & 0xFF) << 8) | Rgb(b & 0xFF);
}
inline constexpr int redOf(Rgb c) { return int((c >> 16) & 0xFF); }
inline constexpr int greenOf(Rgb c) { return int((c >> 8) & 0xFF); }
inline constexpr int blueOf(Rgb c) { return int(c & 0xFF); }

// Pictures above this many pixels are refused before anything large is
// allocated: a crafted header must not be able to exhaust memory.
inline constexpr std::int64_t kMaxPixels = 100'000'000;
// Either side alone is limited too, so that row strides stay far from overflow.
inline constexpr std::int32_t kMaxSide = 1'000'000;

// Throws platform::Exception when the size is negative or over the budget
// (callers that only need small pictures, such as previews, pass a lower one).
void checkPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels = kMaxPixels);

// A picture in memory: size, pixel format, palette and pixel rows (top row
// first, each row padded to a multiple of 4 bytes). Copies behave as deep
// copies but share their pixels until one of them writes (copy on write): the
// clean picture and the working picture of a 24-megapixel photo are one block
// of memory until the first drawing. Every way to write (the non-const row(),
// bits(), setPixel, ...) gives the picture pixels of its own first, so a
// pointer from them is valid for writing until the picture is next copied.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, PixelFormat format, Palette palette = {});

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
    PixelFormat format() const { return format_; }
    const Palette& palette() const { return palette_; }
    void setPalette(Palette palette);

    int stride() const { return stride_; }
    static int strideFor(int width, PixelFormat format);

    std::uint8_t* row(int y) { return bits() + std::size_t(y) * std::size_t(stride_); }
    const std::uint8_t* row(int y) const { return bits() + std::size_t(y) * std::size_t(stride_); }
    std::uint8_t* bits()
    {
        if (pixels_.use_count() > 1)
            detach();
        return pixels_.get();
    }
    const std::uint8_t* bits() const { return pixels_.get(); }
    std::size_t byteCount() const { return byteCount_; }

    // Whether the two hold the very same pixel memory (one is an unwritten
    // copy of the other).
    bool sharesPixelsWith(const Bitmap& other) const { return pixels_ && pixels_ == other.pixels_; }

    // Reads and writes one pixel; coordinates must lie inside the picture.
    // Writing to an indexed picture stores the nearest palette entry.
    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb colour);
    int paletteIndexAt(int x, int y) const;
    void setPaletteIndexAt(int x, int y, int index);
    int nearestPaletteIndex(Rgb colour) const;

    // Resizes to a blank picture of the same format and palette (contents are
    // not kept), as setting a bitmap's width and height does before an assign.
    void resize(int width, int height);

    // Resolution carried to and from files, pixels per metre.
    int xPelsPerMeter = 3780;
    int yPelsPerMeter = 3780;

    friend bool operator==(const Bitmap& a, const Bitmap& b);

private:
    void detach();

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Bgr24;
    int stride_ = 0;
    Palette palette_;
    std::shared_ptr<std::uint8_t[]> pixels_;
    std::size_t byteCount_ = 0;
};

// Converts to another pixel format (palette given for indexed targets,
// nearest entry per pixel). Used where a direct-colour copy is needed.
Bitmap convertFormat(const Bitmap& source, PixelFormat format, const Palette& palette = {});

}  // namespace platform
