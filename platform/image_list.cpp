/*
 * Draws one stored image by index, straight from the image when enabled and through a QIcon's
 * disabled rendering when not; an index out of range draws nothing.
 */
#include "platform/image_list.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace platform {

void ImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= count())
        return;
    if (enabled) {
        painter.drawImage(x, y, images_.at(index));
        return;
    }
    const QIcon icon(QPixmap::fromImage(images_.at(index)));
    icon.paint(&painter, QRect(x, y, width_, height_), Qt::AlignCenter, QIcon::Disabled);
}

}  // namespace platform
