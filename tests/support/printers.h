#pragma once

// Readable values in gtest's failure messages.
#include "core/bitmap.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace platform {
inline void PrintTo(PixelFormat format, std::ostream* out)
{
    *out << bitsPerPixel(format) << "-bit format " << int(format);
}
}  // namespace platform
