#pragma once

// What the readers in picture_readers.h share.
#include "files/metadata.h"

#include <cstdint>
#include <string>

namespace files::readers {

// Raises "無法讀取 <formatName> 圖檔 %s" with `name`.
[[noreturn]] void cannotRead(const char* formatName, const std::string& name);

// One row of B,G,R,A pixels (alpha not premultiplied) laid over white into
// B,G,R pixels.
void bgraOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width);

// The photo of a stored picture and the blocks its file carries: turned
// upright as `orientation` says (1 to 8; anything else leaves it), the
// metadata noting that no turn is left to do.
Photo uprightPhoto(platform::Bitmap stored, JpegMetadataBlocks blocks, int orientation);

// The Exif orientation the blocks name, 1 when none.
int orientationOf(const JpegMetadataBlocks& blocks);

// An Exif block as found in a file that is not a JPEG: without the "Exif\0\0"
// header that some writers put in front of the TIFF structure.
std::vector<std::uint8_t> exifWithoutHeader(const std::uint8_t* data, std::size_t size);

}  // namespace files::readers
