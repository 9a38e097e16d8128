#include "files/jpeg_codec.h"
#include "files/jpeg_splice.h"
#include "files/splice_error.h"
#include "core/exception.h"

#include <cstddef>
#include <cstdint>

// Any bytes that decode as a picture: saving them with their blocks kept,
// both ways (copying coded bits, transcoding), gives a file, the reason why
// it cannot, or the library's error, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> original(data, size);
    files::JpegDecodeOptions small;
    small.maxPixels = 1 << 18;
    platform::Bitmap clean;
    try {
        clean = files::decodeJpeg(original, small);
    } catch (const platform::Exception&) {
        return 0;
    }
    // A caption somewhere: a few changed pixels from the picture's middle on.
    platform::Bitmap working = clean;
    for (int i = 0; i < 16 && i < working.width() && i < working.height(); ++i)
        working.setPixel(working.width() / 2 + i / 2, working.height() / 2 + i / 2, 0xFFFFFF ^ clean.pixel(i, i));
    try {
        const std::vector<QRect> touched = files::changedCells(clean, working, files::jpegCellSize(original));
        files::spliceJpeg(original, working, touched);
        files::SpliceOptions transcoding;
        transcoding.transcodeOnly = true;
        files::spliceJpeg(original, working, touched, transcoding);
    } catch (const files::SpliceError&) {
    } catch (const platform::Exception&) {
    }
    return 0;
}
