#include "files/png_codec.h"

#include "core/exception.h"
#include "core/large_buffer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <string>

namespace files {

namespace {

struct Writer {
    std::vector<std::uint8_t> out;
    std::string error;
};

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    static_cast<Writer*>(png_get_error_ptr(png))->error = message ? message : "";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
    // Warnings leave a valid file.
}

void onWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    writer->out.insert(writer->out.end(), data, data + length);
}

void onFlush(png_structp) {}

// Kept apart from encodePngFast so that no object with a destructor lives
// across setjmp.
bool writeRows(png_structp png, png_infop info, const platform::Bitmap& bitmap)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(bitmap.width()), png_uint_32(bitmap.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The speed comes from here: rows stored as they are, without filters.
    // Even zlib's fastest levels and strategies take five times the bitmap
    // write for a photo, Qt's default level fifteen times.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_NO_COMPRESSION);
    png_set_compression_buffer_size(png, 1 << 20);
    png_write_info(png, info);
    png_set_bgr(png);
    if (bitmap.format() == platform::PixelFormat::Bgrx32)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < bitmap.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(bitmap.row(y)));  // libpng only reads it
    png_write_end(png, info);
    return true;
}

}  // namespace

bool encodesPngFast(platform::PixelFormat format)
{
    return format == platform::PixelFormat::Bgr24 || format == platform::PixelFormat::Bgrx32;
}

std::vector<std::uint8_t> encodePngFast(const platform::Bitmap& bitmap)
{
    if (!encodesPngFast(bitmap.format()) || bitmap.isEmpty())
        throw platform::Exception("PNG error: pixel format");
    Writer writer;
    // Stored rows: the file is the pixels and a little framing.
    const std::size_t rowBytes = std::size_t(bitmap.width()) * 3 + 1;
    platform::reserveLargeBuffer(writer.out, rowBytes * std::size_t(bitmap.height()) * 1001 / 1000 + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw platform::Exception("PNG error: out of memory");
    }
    png_set_write_fn(png, &writer, onWrite, onFlush);
    const bool written = writeRows(png, info, bitmap);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw platform::Exception("PNG error: " + writer.error);
    return std::move(writer.out);
}

}  // namespace files
