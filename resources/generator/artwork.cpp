#include "resources/generator/artwork.h"

#include <QPainter>

namespace artwork {

QImage defaultPicture()
{
    QImage image(690, 404, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 690, 200, QColor(120, 180, 235));
    painter.fillRect(0, 200, 690, 204, QColor(80, 160, 70));
    return image;
}

QImage colourGlyph()
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(QColor(212, 208, 200));
    return image;
}

QImage fontTypeIcon(int)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage checkMark()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage applicationIcon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace artwork
