#pragma once

#include "core/bitmap.h"

#include <cstdint>
#include <span>
#include <vector>

namespace files {

// Encodes a 24- or 32-bit bitmap as an 8-bit RGB PNG, fast rather than
// small (rows stored, not deflated): what a paste of a big photo asks for
// must be ready in about the time a bitmap file takes to write. Other pixel
// formats and an empty bitmap raise platform::Exception "PNG error: pixel format".
std::vector<std::uint8_t> encodePngFast(const platform::Bitmap& bitmap);
// The same file written into `file`, which must hold exactly
// pngFastFileSize(bitmap) bytes: a caller with its own buffer gets the file
// made in place.
std::size_t pngFastFileSize(const platform::Bitmap& bitmap);
void encodePngFast(const platform::Bitmap& bitmap, std::span<std::uint8_t> file);

// Whether encodePngFast takes the bitmap's pixel format.
bool encodesPngFast(platform::PixelFormat format);

}  // namespace files
