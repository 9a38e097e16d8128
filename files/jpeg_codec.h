#pragma once

#include "platform/bitmap.h"

#include <cstdint>
#include <span>
#include <string>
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

// Encodes as baseline JFIF at quality 100 with the floating-point DCT, from
// 24-bit RGB rows (any pixel format is converted).
std::vector<std::uint8_t> encodeJpeg(const platform::Bitmap& bitmap);

// Reads a JPEG file; "Cannot open file %s" if it cannot be read.
platform::Bitmap loadJpegFile(const std::string& path, const JpegDecodeOptions& options = {});

}  // namespace files
