#pragma once

#include "core/bitmap.h"

#include <QIcon>
#include <QImage>

namespace resources {

// The built-in 24-bit picture shown at start-up.
platform::Bitmap defaultPicture();
// The colour button's glyph as stored (20 x 20, 24 bits).
QImage colourGlyph();
// The glyph as the button shows it: its bottom-left colour made transparent.
QIcon colourButtonIcon();
// 0: raster font mark, 1: TrueType font mark.
QImage fontTypeIcon(int index);
QIcon applicationIcon();
// The OK button's green check mark (Qt greys it out while disabled).
QIcon checkMarkIcon();

}  // namespace resources
