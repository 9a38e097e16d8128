#include "resources/builtin.h"

#include "platform/bitmap_qimage.h"

#include <QBitmap>
#include <QPixmap>

namespace resources {

platform::Bitmap defaultPicture()
{
    platform::Bitmap picture = platform::bitmapFromImage(QImage(":/default_picture.bmp"));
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
    const QImage glyph = colourGlyph();
    QPixmap pixmap = QPixmap::fromImage(glyph);
    const QColor transparent = glyph.pixelColor(0, glyph.height() - 1);
    pixmap.setMask(QBitmap::fromImage(glyph.createMaskFromColor(transparent.rgb(), Qt::MaskOutColor)));
    return QIcon(pixmap);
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
