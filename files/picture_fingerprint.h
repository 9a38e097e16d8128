#pragma once

#include "core/bitmap.h"

#include <cstdint>

namespace files {

// A 64-bit fingerprint of everything a save writes from a picture: size,
// pixel format, palette, resolution and pixels. Pictures that differ in any
// of these get different fingerprints (but for a negligible chance), so
// comparing two fingerprints tells whether a picture changed without keeping
// a copy of it.
std::uint64_t pictureFingerprint(const platform::Bitmap& picture);

}  // namespace files
