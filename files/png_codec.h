#pragma once

#include "core/bitmap.h"

#include <cstdint>
#include <vector>

namespace files {

// Encodes a 24- or 32-bit bitmap as an 8-bit RGB PNG, fast rather than
// small (rows stored, not deflated): what a paste of a big photo asks for
// must be ready in about the time a bitmap file takes to write. Rows go to the encoder as they are, so
// no converted copy of the picture is made. Raises platform::Exception
// "PNG error: %s" for an error of the library; other pixel formats raise
// "PNG error: pixel format".
std::vector<std::uint8_t> encodePngFast(const platform::Bitmap& bitmap);

// Whether encodePngFast takes the bitmap's pixel format.
bool encodesPngFast(platform::PixelFormat format);

}  // namespace files
