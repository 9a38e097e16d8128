#include "files/jpeg_codec.h"
#include "platform/exception.h"

#include <cstddef>
#include <cstdint>

// Any bytes: a picture or "JPEG error #n", nothing else; also at preview scale.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        files::decodeJpeg({data, size});
    } catch (const platform::Exception&) {
    }
    try {
        files::JpegDecodeOptions preview;
        preview.scaleDenom = 8;
        preview.floatIdct = false;
        preview.blockSmoothing = false;
        files::decodeJpeg({data, size}, preview);
    } catch (const platform::Exception&) {
    }
    return 0;
}
