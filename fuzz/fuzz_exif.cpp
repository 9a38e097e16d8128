#include "files/jpeg_codec.h"
#include "files/thumbnails.h"
#include "core/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

// Any bytes: the Exif thumbnail finder returns nothing or a part of its input,
// and that part decodes to a picture or an error, as the open dialog uses it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto thumbnail = files::embeddedThumbnail(input);
    if (!thumbnail)
        return 0;
    if (thumbnail->data() < data || thumbnail->data() + thumbnail->size() > data + size)
        std::abort();
    files::JpegDecodeOptions options;
    options.scaleDenom = 8;
    options.maxPixels = 1 << 20;
    try {
        files::decodeJpeg(*thumbnail, options);
    } catch (const platform::Exception&) {
    }
    return 0;
}
