#pragma once

#include "core/bitmap.h"

#include <QImage>
#include <QRect>

namespace platform {

// An image covering at least `area` of the bitmap, for painting; `origin` is
// the bitmap position of the image's top-left pixel. Where Qt has the same
// memory layout the image shares the bitmap's pixels (valid while the bitmap
// lives unchanged); otherwise the area is converted.
struct PaintableImage {
    QImage image;
    QPoint origin;
};
PaintableImage paintableImage(const Bitmap& bitmap, const QRect& area);

// A 24-bit (or other direct-colour) bitmap holding the pixels of image.
Bitmap bitmapFromImage(const QImage& image, PixelFormat format = PixelFormat::Bgr24);
// An RGB32 copy of the whole bitmap.
QImage imageFromBitmap(const Bitmap& bitmap);
// The whole bitmap as an image with the same pixels, read only: 24-bit and
// 8-bit bitmaps share their pixels with it (kept alive as long as the image
// or a copy of it lives, whatever happens to the bitmap), others are copied
// as imageFromBitmap does.
QImage sharedImage(const Bitmap& bitmap);

}  // namespace platform
