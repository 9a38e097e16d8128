#include "platform/image_control.h"

#include "platform/bitmap_qimage.h"

#include <QPaintEvent>
#include <QPainter>

namespace platform {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ImageControl::setPicture(const Bitmap& bitmap)
{
    picture_ = bitmap;
    pictureChanged();
}

void ImageControl::setPicture(Bitmap&& bitmap)
{
    picture_ = std::move(bitmap);
    pictureChanged();
}

void ImageControl::pictureChanged()
{
    canvas_.setTarget(&picture_);
    canvas_.takeDirtyRect();
    canvas_.markWholePictureDrawn();
    if (autoSize_)
        resize(picture_.width(), picture_.height());
    update();
}

void ImageControl::setAutoSize(bool on)
{
    autoSize_ = on;
    if (on)
        resize(picture_.width(), picture_.height());
}

void ImageControl::updateChanged()
{
    const QRect changed = canvas_.takeDirtyRect();
    if (!changed.isEmpty())
        update(changed);
}

void ImageControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        const PaintableImage source = paintableImage(picture_, area);
        if (!source.image.isNull())
            painter.drawImage(area.topLeft(), source.image, area.translated(-source.origin));
        // Outside a picture smaller than the control nothing belongs to us.
        const QRegion uncovered = QRegion(area).subtracted(QRect(0, 0, picture_.width(), picture_.height()));
        for (const QRect& rest : uncovered)
            painter.fillRect(rest, palette().window());
    }
}

void ImageControl::mousePressEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    emit mouseDown(*button, toShiftState(*event), point.x(), point.y());
}

void ImageControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    if (*button == MouseButton::Left)
        emit dblClick();
    emit mouseDown(*button, toShiftState(*event, true), point.x(), point.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = clientPoint(*event);
    emit mouseMove(toShiftState(*event), point.x(), point.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    emit mouseUp(*button, toShiftState(*event), point.x(), point.y());
}

}  // namespace platform
