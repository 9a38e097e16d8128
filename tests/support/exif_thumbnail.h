#pragma once

// Builds JPEG files that carry a thumbnail in an Exif block, the way cameras
// write them. Header-only: the benchmarks use it too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace testing_support {

// Where the fields sit in the file withExifThumbnail() makes, for tests that
// damage them: the thumbnail's offset and its length (4-byte values).
inline constexpr std::size_t kExifTiffStart = 2 + 4 + 6;
inline constexpr std::size_t kExifThumbnailOffsetField = kExifTiffStart + 16 + 8;
inline constexpr std::size_t kExifThumbnailLengthField = kExifThumbnailOffsetField + 12;

// `jpeg` with an Exif block right after its start marker whose second image
// directory points to `thumbnail` (a JPEG of at most about 65000 bytes).
inline std::string withExifThumbnail(const std::string& jpeg, const std::string& thumbnail, bool bigEndian = false)
{
    std::string tiff;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
            tiff += char((value >> shift) & 0xFF);
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put(42, 2);
    put(8, 4);   // the first directory follows
    put(0, 2);   // with no entries,
    put(14, 4);  // then the second one
    const std::uint32_t thumbnailAt = 14 + 2 + 2 * 12 + 4;
    put(2, 2);
    for (const auto& [tag, value] : {std::pair{0x0201u, thumbnailAt}, std::pair{0x0202u, std::uint32_t(thumbnail.size())}}) {
        put(tag, 2);
        put(4, 2);  // LONG
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);  // no further directory
    tiff += thumbnail;

    const std::size_t length = 2 + 6 + tiff.size();
    std::string segment = "\xFF\xE1";
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += std::string("Exif\0\0", 6);
    segment += tiff;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

}  // namespace testing_support
