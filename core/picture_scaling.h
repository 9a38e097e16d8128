#pragma once

#include "core/bitmap.h"
#include "view/zoom.h"

#include <QImage>
#include <QPoint>
#include <QRect>

namespace platform {

// Puts the part `area` of `picture` scaled by `zoom` (in the scaled picture's
// pixels) into `out` (RGB32) with area's top-left at `at`. A window pixel
// shows the picture pixel under it when the picture is enlarged, and the
// average of its share of the picture when it is shrunk, so that a photo
// shrunk to a tenth still looks like the photo. `area` must lie inside the
// scaled picture.
void scalePicture(const Bitmap& picture, view::Zoom zoom, const QRect& area, QImage& out, QPoint at);

// Shrinking adds 24-bit rows with the widest vectors the processor has; a
// test asks for the narrower ones, which older processors use, to check them.
enum class ShrinkVectors { Widest, Narrow };
void useShrinkVectors(ShrinkVectors vectors);

}  // namespace platform
