#include "files/jpeg_codec.h"
#include "core/exception.h"

#include <cstddef>
#include <cstdint>

// Any bytes: a picture or "JPEG error #n", nothing else; also at preview scale.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A header may ask for up to 100 megapixels of work from a few bytes; the
    // budget check itself is tested elsewhere, so keep each run small and fast.
    files::JpegDecodeOptions full;
    full.maxPixels = 1 << 20;
    try {
        files::decodeJpeg({data, size}, full);
    } catch (const platform::Exception&) {
    }
    try {
        files::JpegDecodeOptions preview;
        preview.scaleDenom = 8;
        preview.floatIdct = false;
        preview.blockSmoothing = false;
        preview.maxPixels = 1 << 20;
        files::decodeJpeg({data, size}, preview);
    } catch (const platform::Exception&) {
    }
    return 0;
}
