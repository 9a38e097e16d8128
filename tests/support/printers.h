#pragma once

// Readable values in gtest's failure messages.
#include "caption/box_geometry.h"
#include "core/bitmap.h"
#include "view/zoom.h"

#include <QString>
#include <ostream>
#include <string>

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

namespace caption {
inline void PrintTo(const Box& box, std::ostream* out)
{
    *out << "(" << box.left << "," << box.top << ")-(" << box.right << "," << box.bottom << ")";
}
}  // namespace caption

namespace view {
inline void PrintTo(const Zoom& zoom, std::ostream* out)
{
    *out << zoom.num << "/" << zoom.den;
}
}  // namespace view

namespace testing_support {

// A case of a parameter table prints as its name. gtest looks for a printer
// in the case's own namespace: a test file brings this one there with
// `using testing_support::PrintTo;`.
template <typename Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

}  // namespace testing_support
