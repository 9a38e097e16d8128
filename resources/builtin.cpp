/*
 * Loads the built-in pictures and icons from Qt resource paths, setting the start-up picture's
 * resolution and the colour glyph's transparency.
 */
#include "resources/builtin.h"

#include "core/bitmap_qimage.h"

#include <QPixmap>

namespace resources {

platform::Bitmap defaultPicture()
{
    platform::Bitmap picture = platform::bitmapFromImage(QImage(":/default_picture.bmp"));
    // About 96 dots per inch: 3780 x 0.0254 = 96.01.
    picture.xPelsPerMeter = 3780;
    picture.yPelsPerMeter = 3780;
    return picture;
}

QImage colourGlyph()
{
    return QImage(":/colour_glyph.bmp");
}

QIcon colourButtonIcon()
{
    // The loop below needs four-byte pixels with an alpha channel to write through QRgb pointers.
    QImage shown = colourGlyph().convertToFormat(QImage::Format_ARGB32);
    // Copied before the loop, which clears this pixel too.
    const QRgb transparent = shown.pixel(0, shown.height() - 1);
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QIcon(QPixmap::fromImage(shown));
}

QImage fontTypeIcon(int index)
{
    return QImage(index == 0 ? ":/font_raster.png" : ":/font_truetype.png");
}

QIcon applicationIcon()
{
    return QIcon(":/photocaption.png");
}

QIcon checkMarkIcon()
{
    return QIcon(":/check_mark.png");
}

}  // namespace resources
