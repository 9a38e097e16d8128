/*
 * Paints a circle and passes Qt mouse events on as signals, with the widget as sender and
 * positions in its own coordinates. Press, double click and release convert the button first and
 * emit nothing when it has no counterpart.
 */
#include "platform/shape.h"

#include <QPainter>

namespace platform {

Shape::Shape(QWidget* parent) : QWidget(parent)
{
    resize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // With a one-pixel pen the outline reaches one pixel past the rectangle at the right and
    // bottom, so 6 by 6 fills the 7 by 7 widget.
    painter.drawEllipse(QRect(0, 0, width() - 1, height() - 1));
}

void Shape::mousePressEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    emit mouseDown(this, *button, toShiftState(*event), point.x(), point.y());
}

// Qt sends the second press of a double click here instead of to mousePressEvent(); it goes out as
// mouseDown with ssDouble added.
void Shape::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    emit mouseDown(this, *button, toShiftState(*event, true), point.x(), point.y());
}

void Shape::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = clientPoint(*event);
    emit mouseMove(this, toShiftState(*event), point.x(), point.y());
}

void Shape::mouseReleaseEvent(QMouseEvent* event)
{
    const auto button = toMouseButton(event->button());
    if (!button)
        return;
    const QPoint point = clientPoint(*event);
    emit mouseUp(this, *button, toShiftState(*event), point.x(), point.y());
}

}  // namespace platform
