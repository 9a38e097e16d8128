/*
 * Finishes what a format reader has decoded: rows with alpha are flattened onto white, and picture
 * and metadata blocks become one upright Photo. The orientation must be asked for while the reader
 * still holds the blocks, because uprightPhoto takes them over. Unreadable files end in one shared
 * exception wording.
 */
#include "files/reader_support.h"

#include "files/orientation.h"
#include "core/exception.h"

#include <cstring>

namespace files::readers {

void cannotRead(const char* formatName, const std::string& name)
{
    const std::string pattern = std::string("無法讀取 ") + formatName + " 圖檔 %s";
    throw platform::Exception(platform::formatMessage(pattern.c_str(), name));
}

void bgraOverWhite(const std::uint8_t* bgra, std::uint8_t* bgr, int width)
{
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned alpha = bgra[3];
        // White's share plus 128 for rounding. Value 100 at alpha 128 gives v = 12800 + 32513 =
        // 45313, and so 177.
        const unsigned white = 255 * (255 - alpha) + 128;
        for (int c = 0; c < 3; ++c) {
            // (v + 128) / 255 rounded, without a division: exact for v < 65535.
            const unsigned v = bgra[c] * alpha + white;
            bgr[c] = std::uint8_t((v + (v >> 8)) >> 8);
        }
    }
}

int orientationOf(const JpegMetadataBlocks& blocks)
{
    if (blocks.exif.empty() && blocks.xmp.empty())
        return 1;
    return photoMetadataFromBlocks(blocks).orientation;
}

Photo uprightPhoto(platform::Bitmap stored, JpegMetadataBlocks blocks, int orientation)
{
    Photo photo;
    photo.metadata = photoMetadataFromBlocks(std::move(blocks));
    photo.picture = uprightPicture(std::move(stored), orientation);
    // Set after parsing, or the turn would be applied twice.
    photo.metadata.orientation = 1;
    return photo;
}

std::vector<std::uint8_t> exifWithoutHeader(const std::uint8_t* data, std::size_t size)
{
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    return {data, data + size};
}

}  // namespace files::readers
