/*
 * Paints the frame and then two lines over its top rows, dark on row 0 and light on row 1, in the
 * palette's colours.
 */
#include "platform/tool_bar.h"

#include <QPainter>

namespace platform {

ToolBar::ToolBar(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
}

void ToolBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
}

}  // namespace platform
