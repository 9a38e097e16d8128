#pragma once

// Binary PPM and PGM files: the neutral format for handing pixels to the
// image tools (cjpeg, djpeg, ImageMagick's convert) and taking theirs back.
#include "core/bitmap.h"

#include <QString>
#include <string>

namespace testing_support {

// The picture as an 8-bit binary PPM (P6).
std::string ppmBytes(const platform::Bitmap& picture);
void writePpm(const QString& path, const platform::Bitmap& picture);

// An 8-bit binary PGM (P5) or PPM (P6) file as 24-bit pixels. Throws
// std::runtime_error for anything else.
platform::Bitmap readPnm(const QString& path);

}  // namespace testing_support
