#include "files/jpeg_codec.h"
#include "files/metadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Any bytes as a JPEG file: reading its metadata never fails, gives an
// orientation from 1 to 8, and what is prepared from it for saving fits its
// segments and is written without an error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const files::PhotoMetadata metadata = files::readPhotoMetadata({data, size});
    if (metadata.orientation < 1 || metadata.orientation > 8)
        std::abort();
    if (metadata.empty())
        return 0;
    static const platform::Bitmap picture(8, 8, platform::PixelFormat::Bgr24);
    for (const bool removeLocation : {false, true}) {
        const files::JpegMetadataBlocks blocks = files::metadataForSaving(metadata, 8, 8, removeLocation);
        if (blocks.exif.size() > files::kMaxExifBytes || blocks.xmp.size() > files::kMaxXmpBytes)
            std::abort();
        files::encodeJpeg(picture, blocks);  // an exception here ends the run as a finding
    }
    return 0;
}
