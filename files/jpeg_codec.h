#pragma once

#include "core/bitmap.h"
#include "files/byte_sink.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace files {

struct JpegDecodeOptions {
    // Reduced-size decoding for previews: scaleNum/scaleDenom of full size.
    unsigned scaleNum = 1;
    unsigned scaleDenom = 1;
    // Full-quality settings for opening; previews turn them off for speed.
    bool floatIdct = true;
    bool blockSmoothing = true;
    // Largest picture (at the decoded scale) that is decoded at all.
    std::int64_t maxPixels = platform::kMaxPixels;
};

// Decodes a JPEG: colour becomes 24-bit, grayscale 8-bit paletted with at most
// 236 levels. Warnings are ignored (a cut file still decodes); an error raises
// "JPEG error #%d" with the library's message code.
platform::Bitmap decodeJpeg(std::span<const std::uint8_t> bytes, const JpegDecodeOptions& options = {});

// A JPEG's full pixel size from its header alone, without decoding: for
// choosing a reduced scale first. Raises "JPEG error #%d" on a bad header.
struct JpegSize {
    int width = 0;
    int height = 0;
};
JpegSize jpegPictureSize(std::span<const std::uint8_t> bytes);

// The metadata blocks a JPEG carries before its picture data, as stored:
// the first Exif block's TIFF structure (after "Exif\0\0"), the first XMP
// packet (after its namespace header) and the colour profile with its
// chunks joined; the extended XMP packet, Photoshop's resources and the
// comments. Each is empty when the file has none.
struct JpegMetadataBlocks {
    std::vector<std::uint8_t> exif;
    std::string xmp;
    std::vector<std::uint8_t> icc;
    // The extended XMP packet that the main one names, its chunks joined.
    std::string extendedXmp;
    // Photoshop's image resources (IPTC among them), the APP13 segments' data joined.
    std::vector<std::uint8_t> photoshop;
    // The comment (COM) segments, in file order.
    std::vector<std::string> comments;
    bool empty() const
    {
        return exif.empty() && xmp.empty() && icc.empty() && extendedXmp.empty() && photoshop.empty()
               && comments.empty();
    }
};

// What starts an APP1 segment's data when it holds Exif data or an XMP packet.
inline constexpr std::string_view kExifSegmentHeader{"Exif\0\0", 6};
inline constexpr std::string_view kXmpSegmentHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

// What one marker segment holds: larger Exif or XMP blocks cannot be
// written. A colour profile of any size is split over several segments.
inline constexpr std::size_t kMaxExifBytes = 65533 - 6;
inline constexpr std::size_t kMaxXmpBytes = 65533 - 29;

// Reads the metadata blocks from a JPEG's header. Raises "JPEG error #%d"
// when the header cannot be read; a damaged profile is left out.
JpegMetadataBlocks readJpegMetadataBlocks(std::span<const std::uint8_t> bytes);

// Encodes as baseline JFIF at quality 100 with the floating-point DCT, from
// 24-bit RGB rows (any pixel format is converted). The blocks given follow
// the JFIF header (Exif, XMP, the colour profile, then the extended XMP packet
// split again under its GUID, Photoshop's resources and the comments); without any the
// file is exactly what the encoder alone makes. Exif and XMP blocks must fit
// one segment (kMaxExifBytes, kMaxXmpBytes).
std::vector<std::uint8_t> encodeJpeg(const platform::Bitmap& bitmap, const JpegMetadataBlocks& blocks = {});
// The same file, handed to `sink` as it is made. Raises what the sink raises.
void encodeJpeg(const platform::Bitmap& bitmap, const JpegMetadataBlocks& blocks, ByteSink& sink);

// Reads a JPEG file; "Cannot open file %s" if it cannot be read.
platform::Bitmap loadJpegFile(const std::string& path, const JpegDecodeOptions& options = {});

}  // namespace files
