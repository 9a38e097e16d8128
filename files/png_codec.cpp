#include "files/png_codec.h"

#include "core/exception.h"
#include "core/large_buffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace files {

namespace {

// A stored deflate block holds at most this many bytes.
constexpr std::size_t kStoredBlockBytes = 65535;
// Rows go out in IDAT chunks of about this many bytes of row data: small
// enough that the checksums read them while they are still in the cache.
constexpr std::size_t kBandBytes = std::size_t(128) << 10;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkFraming = 12;  // length, type, CRC
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kStoredBlockHeader = 5;
constexpr std::size_t kZlibHeader = 2;
constexpr std::size_t kZlibChecksum = 4;

void putBigEndian32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

struct Layout {
    std::size_t rowBytes;  // with the filter byte
    int bandRows;
};

Layout layoutOf(const platform::Bitmap& bitmap)
{
    const std::size_t rowBytes = std::size_t(bitmap.width()) * 3 + 1;
    return {rowBytes, int(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, std::size_t(bitmap.height())))};
}

std::size_t storedBytes(std::size_t data)
{
    return data + (data + kStoredBlockBytes - 1) / kStoredBlockBytes * kStoredBlockHeader;
}

// Writes a chunk's framing around the `size` bytes of data already at
// `chunk + 8`; returns where the next chunk starts.
std::uint8_t* closeChunk(std::uint8_t* chunk, const char (&type)[5], std::size_t size)
{
    putBigEndian32(chunk, std::uint32_t(size));
    std::memcpy(chunk + 4, type, 4);
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), chunk + 4, size + 4);
    putBigEndian32(chunk + 8 + size, std::uint32_t(crc));
    return chunk + kChunkFraming + size;
}

// A row of the picture as PNG stores it unfiltered: filter byte 0, then RGB.
void putRow(const platform::Bitmap& bitmap, int y, std::uint8_t* out)
{
    const std::uint8_t* from = bitmap.row(y);
    *out++ = 0;
    if (bitmap.format() == platform::PixelFormat::Bgrx32) {
        for (int x = 0; x < bitmap.width(); ++x, from += 4, out += 3) {
            out[0] = from[2];
            out[1] = from[1];
            out[2] = from[0];
        }
        return;
    }
    for (int x = 0; x < bitmap.width(); ++x, from += 3, out += 3) {
        out[0] = from[2];
        out[1] = from[1];
        out[2] = from[0];
    }
}

void checkFormat(const platform::Bitmap& bitmap)
{
    if (!encodesPngFast(bitmap.format()) || bitmap.isEmpty())
        throw platform::Exception("PNG error: pixel format");
}

}  // namespace

bool encodesPngFast(platform::PixelFormat format)
{
    return format == platform::PixelFormat::Bgr24 || format == platform::PixelFormat::Bgrx32;
}

std::size_t pngFastFileSize(const platform::Bitmap& bitmap)
{
    checkFormat(bitmap);
    const Layout layout = layoutOf(bitmap);
    const int height = bitmap.height();
    const std::size_t fullBands = std::size_t(height / layout.bandRows);
    const std::size_t lastRows = std::size_t(height % layout.bandRows);
    std::size_t idat = fullBands * (kChunkFraming + storedBytes(layout.rowBytes * std::size_t(layout.bandRows)));
    if (lastRows)
        idat += kChunkFraming + storedBytes(layout.rowBytes * lastRows);
    return kSignatureBytes + kChunkFraming + kHeaderBytes + kZlibHeader + idat + kZlibChecksum + kChunkFraming;
}

void encodePngFast(const platform::Bitmap& bitmap, std::span<std::uint8_t> file)
{
    checkFormat(bitmap);
    if (file.size() != pngFastFileSize(bitmap))
        throw platform::Exception("PNG error: buffer size");
    static constexpr std::uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t* at = std::copy(std::begin(kSignature), std::end(kSignature), file.data());

    std::uint8_t* data = at + 8;
    putBigEndian32(data, std::uint32_t(bitmap.width()));
    putBigEndian32(data + 4, std::uint32_t(bitmap.height()));
    data[8] = 8;  // bits a sample
    data[9] = 2;  // RGB
    data[10] = data[11] = data[12] = 0;  // deflate, standard filters, not interlaced
    at = closeChunk(at, "IHDR", kHeaderBytes);

    // The rows in stored deflate blocks (no compression: a paste of a big
    // photo must be ready in about the time its bitmap file takes to write),
    // a band of rows an IDAT chunk. The zlib stream's header goes in the
    // first chunk and its checksum in the last.
    const Layout layout = layoutOf(bitmap);
    std::vector<std::uint8_t> rows(layout.rowBytes * std::size_t(layout.bandRows));
    uLong adler = adler32(0L, Z_NULL, 0);
    for (int top = 0; top < bitmap.height(); top += layout.bandRows) {
        const int count = std::min(layout.bandRows, bitmap.height() - top);
        const bool first = top == 0;
        const bool last = top + count == bitmap.height();
        for (int i = 0; i < count; ++i)
            putRow(bitmap, top + i, rows.data() + std::size_t(i) * layout.rowBytes);
        const std::size_t size = std::size_t(count) * layout.rowBytes;
        adler = adler32_z(adler, rows.data(), size);

        std::uint8_t* chunk = at;
        std::uint8_t* out = chunk + 8;
        if (first) {
            *out++ = 0x78;  // deflate, 32 KB window
            *out++ = 0x01;  // no dictionary; the check bits make 0x7801 a multiple of 31
        }
        for (std::size_t from = 0; from < size; from += kStoredBlockBytes) {
            const std::size_t length = std::min(kStoredBlockBytes, size - from);
            *out++ = last && from + length == size ? 1 : 0;
            *out++ = std::uint8_t(length);
            *out++ = std::uint8_t(length >> 8);
            *out++ = std::uint8_t(~length);
            *out++ = std::uint8_t(~length >> 8);
            out = std::copy_n(rows.data() + from, length, out);
        }
        if (last) {
            putBigEndian32(out, std::uint32_t(adler));
            out += kZlibChecksum;
        }
        at = closeChunk(chunk, "IDAT", std::size_t(out - (chunk + 8)));
    }
    closeChunk(at, "IEND", 0);
}

std::vector<std::uint8_t> encodePngFast(const platform::Bitmap& bitmap)
{
    std::vector<std::uint8_t> file;
    const std::size_t size = pngFastFileSize(bitmap);
    platform::reserveLargeBuffer(file, size);
    file.resize(size);
    encodePngFast(bitmap, file);
    return file;
}

}  // namespace files
