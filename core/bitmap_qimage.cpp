/*
 * Passes pictures between Bitmap and QImage, wrapping the existing pixel memory where the layouts
 * match and converting pixel by pixel elsewhere. paintableImage borrows the bitmap's rows for an
 * area, while sharedImage gives the image a Bitmap copy that keeps the pixels alive.
 * imageFromBitmap and bitmapFromImage produce independent pixels.
 */
#include "core/bitmap_qimage.h"

#include <utility>

namespace platform {

namespace {

QImage::Format sharedFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Indexed1: return QImage::Format_Mono;
    case PixelFormat::Indexed8: return QImage::Format_Indexed8;
    case PixelFormat::Rgb555: return QImage::Format_RGB555;
    case PixelFormat::Rgb565: return QImage::Format_RGB16;
    case PixelFormat::Bgr24: return QImage::Format_BGR888;
    case PixelFormat::Bgrx32: return QImage::Format_RGB32;
    // QImage has no 4-bit format, so these pictures have to be converted by the callers.
    case PixelFormat::Indexed4: break;
    }
    return QImage::Format_Invalid;
}

QList<QRgb> colourTable(const Bitmap& bitmap)
{
    QList<QRgb> table;
    for (Rgb entry : bitmap.palette())
        table.append(0xFF000000u | entry);
    // Indices past the end of a short palette show as black.
    while (table.size() < paletteCapacity(bitmap.format()))
        table.append(0xFF000000u);
    return table;
}

}  // namespace

PaintableImage paintableImage(const Bitmap& bitmap, const QRect& area)
{
    const QRect clipped = area.intersected(QRect(0, 0, bitmap.width(), bitmap.height()));
    if (clipped.isEmpty())
        return {};
    const QImage::Format format = sharedFormat(bitmap.format());
    if (format != QImage::Format_Invalid) {
        // The image only borrows this memory, so the bitmap's pixels must outlive it.
        QImage whole(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.stride(), format);
        if (isIndexed(bitmap.format()))
            whole.setColorTable(colourTable(bitmap));
        // Row offset only: a sub-image sharing memory must start on a whole byte.
        if (clipped.top() == 0 && clipped.height() == bitmap.height())
            return {whole, QPoint(0, 0)};
        QImage rows(bitmap.row(clipped.top()), bitmap.width(), clipped.height(), bitmap.stride(), format);
        if (isIndexed(bitmap.format()))
            rows.setColorTable(whole.colorTable());
        // Borrowed rows keep their full width: area (20,30) of size 10 x 5 yields rows 30 to 34
        // with the point (0,30). The converted image below holds just the area, with the point
        // (20,30).
        return {rows, QPoint(0, clipped.top())};
    }
    QImage converted(clipped.size(), QImage::Format_RGB32);
    for (int y = 0; y < clipped.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(converted.scanLine(y));
        for (int x = 0; x < clipped.width(); ++x)
            line[x] = 0xFF000000u | bitmap.pixel(clipped.left() + x, clipped.top() + y);
    }
    return {converted, clipped.topLeft()};
}

Bitmap bitmapFromImage(const QImage& image, PixelFormat format)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Throws when the image exceeds the limits of checkPictureSize.
    Bitmap bitmap(rgb.width(), rgb.height(), format);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            bitmap.setPixel(x, y, line[x] & 0xFFFFFFu);
    }
    return bitmap;
}

QImage imageFromBitmap(const Bitmap& bitmap)
{
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            line[x] = 0xFF000000u | bitmap.pixel(x, y);
    }
    return image;
}

QImage sharedImage(const Bitmap& bitmap)
{
    // Only these two formats are shared; others, and empty pictures, go through the converting
    // path.
    if (bitmap.isEmpty() || (bitmap.format() != PixelFormat::Bgr24 && bitmap.format() != PixelFormat::Indexed8))
        return imageFromBitmap(bitmap);
    // The image holds a copy of the bitmap, which holds the pixels.
    auto* owner = new Bitmap(bitmap);
    // as_const matters: the block now has at least two holders, so the writing bits() would detach
    // and copy the pixels. The extra holder also makes a later write to the caller's bitmap detach
    // first, leaving this image unchanged. The cleanup function frees the owner once the image
    // data no longer needs it.
    QImage image(std::as_const(*owner).bits(), owner->width(), owner->height(), owner->stride(), sharedFormat(owner->format()),
                 [](void* info) { delete static_cast<Bitmap*>(info); }, owner);
    if (isIndexed(owner->format()))
        image.setColorTable(colourTable(*owner));
    return image;
}

}  // namespace platform
