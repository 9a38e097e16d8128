// Windows bitmap files, read and written in their own pixel format.
//
// Reading is defensive: every field is checked against the real length of the
// data in 64-bit arithmetic before anything is allocated, and the picture size
// goes through the pixel budget first. RLE data that ends early ends the
// picture there (the rest stays palette index 0, as a cut file shows in other
// viewers); runs past a row's right edge are cut there, as some writers fill
// the row padding too; deltas or rows past the picture are not valid.
#include "files/bmp_codec.h"

#include "files/byte_fields.h"
#include "files/whole_file.h"
#include "core/exception.h"
#include "core/large_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace files {

using platform::Bitmap;
using platform::PixelFormat;

namespace {

[[noreturn]] void notValid()
{
    throw platform::Exception("Bitmap image is not valid");
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Rows are handed to a writer in bands of about this many bytes.
constexpr std::size_t kBandBytes = std::size_t(1) << 20;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

// Little-endian fields at absolute offsets; reading past the end is not valid.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : fields_(bytes, ByteOrder::LittleEndian) {}

    std::uint32_t u16(std::uint64_t at) const { return valid(fields_.u16(at)); }
    std::uint32_t u32(std::uint64_t at) const { return valid(fields_.u32(at)); }
    std::int32_t i32(std::uint64_t at) const { return std::int32_t(u32(at)); }

private:
    static std::uint32_t valid(std::optional<std::uint32_t> field)
    {
        if (!field)
            notValid();
        return *field;
    }
    ByteFields fields_;
};

struct ChannelMasks {
    std::uint32_t red = 0, green = 0, blue = 0;
    friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

constexpr ChannelMasks kMasks555{0x7C00, 0x03E0, 0x001F};
constexpr ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F};
constexpr ChannelMasks kMasks888{0xFF0000, 0x00FF00, 0x0000FF};

// Everything the headers say, checked for consistency but not yet against the
// pixel data.
struct BmpLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    ChannelMasks masks;
    platform::Palette palette;
    std::uint64_t pixelOffset = 0;
    int xPelsPerMeter = 3780;
    int yPelsPerMeter = 3780;
};

bool isContiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

bool usesRunLengths(const BmpLayout& layout)
{
    return layout.compression == kRle8 || layout.compression == kRle4;
}

std::uint64_t fileStride(const BmpLayout& layout)
{
    return ((std::uint64_t(layout.width) * std::uint64_t(layout.bitCount) + 31) / 32) * 4;
}

bool compressionFits(std::uint32_t compression, int bitCount, bool os2)
{
    switch (compression) {
    case kRgb: return true;
    case kRle8: return bitCount == 8;
    case kRle4: return bitCount == 4;
    // The same numbers mean Huffman and RLE24 in OS/2 2.x headers: not read.
    case kBitfields:
    case kAlphaBitfields: return !os2 && (bitCount == 16 || bitCount == 32);
    default: return false;
    }
}

BmpLayout readLayout(std::span<const std::uint8_t> bytes)
{
    const FieldReader field(bytes);
    if (bytes.size() < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        notValid();
    const std::uint32_t dataOffset = field.u32(10);
    const std::uint32_t headerSize = field.u32(14);
    const bool core = headerSize == kCoreHeaderSize;
    const bool os2 = headerSize == 16 || headerSize == 64;
    const bool known = core || os2 || headerSize == kInfoHeaderSize || headerSize == 52 || headerSize == 56
        || headerSize == 108 || headerSize == 124;
    if (!known)
        notValid();
    const std::uint64_t headerEnd = kFileHeaderSize + std::uint64_t(headerSize);
    if (headerEnd > bytes.size())
        notValid();

    BmpLayout layout;
    std::uint32_t planes = 0;
    std::uint32_t coloursUsed = 0;
    if (core) {
        layout.width = field.u16(18);
        layout.height = field.u16(20);
        planes = field.u16(22);
        layout.bitCount = int(field.u16(24));
    } else {
        layout.width = field.i32(18);
        const std::int32_t height = field.i32(22);
        if (height == std::numeric_limits<std::int32_t>::min())
            notValid();
        layout.topDown = height < 0;
        layout.height = height < 0 ? -std::int64_t(height) : height;
        planes = field.u16(26);
        layout.bitCount = int(field.u16(28));
        if (headerSize >= kInfoHeaderSize) {
            layout.compression = field.u32(30);
            layout.xPelsPerMeter = field.i32(38);
            layout.yPelsPerMeter = field.i32(42);
            coloursUsed = field.u32(46);
        }
    }

    const int bits = layout.bitCount;
    const bool bitsKnown = bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!core && (bits == 16 || bits == 32));
    if (planes != 1 || !bitsKnown || !compressionFits(layout.compression, bits, os2))
        notValid();
    if (layout.width <= 0 || layout.height <= 0)
        notValid();
    platform::checkPictureSize(layout.width, layout.height);

    // Channel masks: inside a header of 52 bytes or more, else right after it.
    std::uint64_t paletteStart = headerEnd;
    const bool bitfields = layout.compression == kBitfields || layout.compression == kAlphaBitfields;
    if (bitfields) {
        const std::uint64_t masksAt = kFileHeaderSize + kInfoHeaderSize;
        layout.masks = {field.u32(masksAt), field.u32(masksAt + 4), field.u32(masksAt + 8)};
        if (headerSize == kInfoHeaderSize)
            paletteStart += layout.compression == kAlphaBitfields ? 16 : 12;
        const std::uint32_t all = layout.masks.red | layout.masks.green | layout.masks.blue;
        if ((bits == 16 && all > 0xFFFF) || !isContiguous(layout.masks.red) || !isContiguous(layout.masks.green)
            || !isContiguous(layout.masks.blue))
            notValid();
    } else if (bits == 16) {
        layout.masks = kMasks555;
    } else if (bits == 32) {
        layout.masks = kMasks888;
    }

    // Palette: as many entries as declared and as fit before the pixel data.
    const std::uint64_t entrySize = core ? 3 : 4;
    const std::uint64_t capacity = bits <= 8 ? std::uint64_t(1) << bits : 0;
    std::uint64_t declared = bits <= 8 ? std::min<std::uint64_t>(coloursUsed == 0 ? capacity : coloursUsed, capacity)
                                       : 0;
    if (dataOffset == 0) {
        // Some old writers leave the offset out: the pixels follow the colour table.
        const std::uint64_t skippedTable = bits <= 8 ? 0 : std::min<std::uint64_t>(coloursUsed, bytes.size());
        layout.pixelOffset = paletteStart + (declared + skippedTable) * entrySize;
    } else {
        layout.pixelOffset = dataOffset;
        if (layout.pixelOffset < paletteStart)
            notValid();
        declared = std::min(declared, (layout.pixelOffset - paletteStart) / entrySize);
    }
    if (layout.pixelOffset > bytes.size())
        notValid();
    if (!usesRunLengths(layout) && fileStride(layout) * std::uint64_t(layout.height) > bytes.size() - layout.pixelOffset)
        notValid();  // uncompressed rows cut short
    layout.palette.reserve(declared);
    for (std::uint64_t i = 0; i < declared; ++i) {
        const std::uint8_t* entry = bytes.data() + paletteStart + i * entrySize;
        layout.palette.push_back(platform::makeRgb(entry[2], entry[1], entry[0]));
    }
    return layout;
}

PixelFormat pixelFormatFor(const BmpLayout& layout)
{
    switch (layout.bitCount) {
    case 1: return PixelFormat::Indexed1;
    case 4: return PixelFormat::Indexed4;
    case 8: return PixelFormat::Indexed8;
    case 16:
        if (layout.masks == kMasks555)
            return PixelFormat::Rgb555;
        if (layout.masks == kMasks565)
            return PixelFormat::Rgb565;
        return PixelFormat::Bgr24;
    case 32: return layout.masks == kMasks888 ? PixelFormat::Bgrx32 : PixelFormat::Bgr24;
    default: return PixelFormat::Bgr24;
    }
}

// Maps one channel's bits onto 0..255, rounding, for masks of any width.
class ChannelScale {
public:
    explicit ChannelScale(std::uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), maximum_(mask ? mask >> shift_ : 0)
    {
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (maximum_ == 0)
            return 0;
        const std::uint64_t value = (pixel & mask_) >> shift_;
        return std::uint8_t((value * 255 + maximum_ / 2) / maximum_);
    }

private:
    std::uint32_t mask_;
    int shift_;
    std::uint64_t maximum_;
};

// Uncompressed rows whose masks have no pixel format of their own: to 24-bit.
void convertMaskedRow(const std::uint8_t* source, std::uint8_t* target, std::int64_t width, int bitCount,
                      const ChannelScale (&scales)[3])
{
    const int bytesPerPixel = bitCount / 8;
    for (std::int64_t x = 0; x < width; ++x, source += bytesPerPixel, target += 3) {
        std::uint32_t pixel = std::uint32_t(source[0]) | std::uint32_t(source[1]) << 8;
        if (bytesPerPixel == 4)
            pixel |= std::uint32_t(source[2]) << 16 | std::uint32_t(source[3]) << 24;
        target[0] = scales[2](pixel);
        target[1] = scales[1](pixel);
        target[2] = scales[0](pixel);
    }
}

void readUncompressed(std::span<const std::uint8_t> bytes, const BmpLayout& layout, Bitmap& bitmap)
{
    const std::uint64_t stride = fileStride(layout);  // the length was checked with the headers
    const ChannelScale scales[3] = {ChannelScale(layout.masks.red), ChannelScale(layout.masks.green),
                                    ChannelScale(layout.masks.blue)};
    const bool converted = layout.bitCount >= 16 && bitmap.format() == PixelFormat::Bgr24 && layout.bitCount != 24;
    const std::size_t usedBytes = (std::size_t(layout.width) * std::size_t(layout.bitCount) + 7) / 8;
    for (std::int64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t* source = bytes.data() + layout.pixelOffset + std::uint64_t(fileRow) * stride;
        std::uint8_t* target = bitmap.row(int(layout.topDown ? fileRow : layout.height - 1 - fileRow));
        if (converted) {
            convertMaskedRow(source, target, layout.width, layout.bitCount, scales);
            continue;
        }
        std::memcpy(target, source, usedBytes);
        if (bitmap.format() == PixelFormat::Bgrx32)
            for (std::int64_t x = 0; x < layout.width; ++x)
                target[4 * x + 3] = 0;  // the fourth byte is unused in this program's pictures
    }
}

// RLE8 and RLE4: runs, literal runs and the escapes end-of-line (0,0),
// end-of-bitmap (0,1) and delta (0,2,dx,dy). Rows count from the file's first.
void readRunLengths(std::span<const std::uint8_t> bytes, const BmpLayout& layout, Bitmap& bitmap)
{
    const bool fourBit = layout.compression == kRle4;
    const std::span<const std::uint8_t> data = bytes.subspan(std::size_t(layout.pixelOffset));
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    std::int64_t x = 0;
    std::int64_t fileRow = 0;
    std::size_t at = 0;

    // Some writers run on into the row padding: what falls past the right edge
    // is dropped. Rows past the last one mean the data does not fit the header.
    const auto rowFor = [&] {
        if (fileRow >= height)
            notValid();
        return int(layout.topDown ? fileRow : height - 1 - fileRow);
    };
    const auto visible = [&](std::int64_t count) { return int(std::clamp<std::int64_t>(width - x, 0, count)); };

    while (data.size() - at >= 2) {
        const std::uint8_t first = data[at];
        const std::uint8_t second = data[at + 1];
        at += 2;
        if (first > 0) {
            const int y = rowFor();
            const int shown = visible(first);
            if (fourBit) {
                for (int i = 0; i < shown; ++i)
                    bitmap.setPaletteIndexAt(int(x + i), y, (i % 2 == 0) ? second >> 4 : second & 0x0F);
            } else {
                std::memset(bitmap.row(y) + x, second, std::size_t(shown));
            }
            x = std::min(x + first, width);
            continue;
        }
        switch (second) {
        case 0:  // end of line
            x = 0;
            ++fileRow;
            break;
        case 1:  // end of bitmap
            return;
        case 2: {  // delta: skipped pixels keep index 0
            if (data.size() - at < 2)
                return;
            x += data[at];
            fileRow += data[at + 1];
            at += 2;
            if (x > width || fileRow > height)
                notValid();
            break;
        }
        default: {  // literal run of `second` pixels, padded to an even byte count
            const std::size_t count = second;
            const std::size_t runBytes = fourBit ? (count + 1) / 2 : count;
            const int y = rowFor();
            const std::size_t available = std::min(runBytes, data.size() - at);
            const std::size_t pixels = std::min({count, fourBit ? available * 2 : available,
                                                 std::size_t(visible(std::int64_t(count)))});
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::uint8_t byte = data[at + (fourBit ? i / 2 : i)];
                bitmap.setPaletteIndexAt(int(x + std::int64_t(i)), y,
                                         fourBit ? ((i % 2 == 0) ? byte >> 4 : byte & 0x0F) : byte);
            }
            if (available < runBytes)
                return;  // the data ends inside the run
            x = std::min(x + std::int64_t(count), width);
            at += runBytes + (runBytes % 2);
            if (at > data.size())
                return;
            break;
        }
        }
    }
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

}  // namespace

Bitmap decodeBmp(std::span<const std::uint8_t> bytes)
{
    const BmpLayout layout = readLayout(bytes);
    Bitmap bitmap(int(layout.width), int(layout.height), pixelFormatFor(layout), layout.palette);
    bitmap.xPelsPerMeter = layout.xPelsPerMeter;
    bitmap.yPelsPerMeter = layout.yPelsPerMeter;
    if (usesRunLengths(layout))
        readRunLengths(bytes, layout, bitmap);
    else
        readUncompressed(bytes, layout, bitmap);
    return bitmap;
}

void encodeBmp(const Bitmap& bitmap, ByteSink& sink)
{
    if (bitmap.isEmpty())
        notValid();
    const PixelFormat format = bitmap.format();
    const int bits = platform::bitsPerPixel(format);
    const std::size_t paletteEntries = platform::isIndexed(format)
        ? (bitmap.palette().empty() ? std::size_t(platform::paletteCapacity(format)) : bitmap.palette().size())
        : 0;
    const bool bitfields = format == PixelFormat::Rgb565;
    const std::size_t tableSize = bitfields ? 12 : paletteEntries * 4;
    const std::size_t dataOffset = kFileHeaderSize + kInfoHeaderSize + tableSize;
    const std::size_t stride = std::size_t(bitmap.stride());
    const std::size_t imageSize = stride * std::size_t(bitmap.height());

    const std::size_t fileSize = dataOffset + imageSize;
    std::vector<std::uint8_t> out(dataOffset, 0);
    out[0] = 'B';
    out[1] = 'M';
    putLittleEndian(out, 2, std::uint32_t(fileSize), 4);
    putLittleEndian(out, 10, std::uint32_t(dataOffset), 4);
    putLittleEndian(out, 14, kInfoHeaderSize, 4);
    putLittleEndian(out, 18, std::uint32_t(bitmap.width()), 4);
    putLittleEndian(out, 22, std::uint32_t(bitmap.height()), 4);  // positive: bottom-up rows
    putLittleEndian(out, 26, 1, 2);
    putLittleEndian(out, 28, std::uint32_t(bits), 2);
    putLittleEndian(out, 30, bitfields ? kBitfields : kRgb, 4);
    putLittleEndian(out, 34, std::uint32_t(imageSize), 4);
    putLittleEndian(out, 38, std::uint32_t(bitmap.xPelsPerMeter), 4);
    putLittleEndian(out, 42, std::uint32_t(bitmap.yPelsPerMeter), 4);
    putLittleEndian(out, 46, std::uint32_t(paletteEntries), 4);

    std::size_t at = kFileHeaderSize + kInfoHeaderSize;
    if (bitfields) {
        putLittleEndian(out, at, kMasks565.red, 4);
        putLittleEndian(out, at + 4, kMasks565.green, 4);
        putLittleEndian(out, at + 8, kMasks565.blue, 4);
    }
    for (std::size_t i = 0; i < bitmap.palette().size() && i < paletteEntries; ++i, at += 4) {
        const platform::Rgb colour = bitmap.palette()[i];
        out[at] = std::uint8_t(platform::blueOf(colour));
        out[at + 1] = std::uint8_t(platform::greenOf(colour));
        out[at + 2] = std::uint8_t(platform::redOf(colour));
    }

    sink.write(out);

    // Bottom row first, a band at a time. The rows' padding is written as
    // zeros whatever the bitmap holds there.
    const std::size_t usedBytes = (std::size_t(bitmap.width()) * std::size_t(bits) + 7) / 8;
    const int bandRows = int(std::clamp<std::size_t>(kBandBytes / stride, 1, std::size_t(bitmap.height())));
    std::vector<std::uint8_t> band(std::size_t(bandRows) * stride, 0);
    for (int bottom = bitmap.height() - 1; bottom >= 0; bottom -= bandRows) {
        const int rows = std::min(bandRows, bottom + 1);
        for (int i = 0; i < rows; ++i)
            std::memcpy(band.data() + std::size_t(i) * stride, bitmap.row(bottom - i), usedBytes);
        sink.write(std::span(band).first(std::size_t(rows) * stride));
    }
}

std::vector<std::uint8_t> encodeBmp(const Bitmap& bitmap)
{
    VectorSink sink;
    if (!bitmap.isEmpty())
        platform::reserveLargeBuffer(sink.bytes(), kFileHeaderSize + kInfoHeaderSize + 1024
                                                       + std::size_t(bitmap.stride()) * std::size_t(bitmap.height()));
    encodeBmp(bitmap, sink);
    return std::move(sink.bytes());
}

Bitmap loadBmpFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    return decodeBmp(bytes);
}

}  // namespace files
