/*
 * Paints a framed caption, keeps two child scroll bars at the inner edges and routes wheel turns.
 * Showing bars and resizing both end in placeScrollBars(), which recomputes the geometry from
 * contentsRect(). Wheel events add up to zoom notches with Ctrl, or go to a visible bar, or are
 * ignored so that Qt offers them to the parent.
 */
#include "platform/panel.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cstdlib>

namespace platform {

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    horizontal_ = new QScrollBar(Qt::Horizontal, this);
    horizontal_->setObjectName(QStringLiteral("HorzScrollBar"));
    horizontal_->hide();
    vertical_ = new QScrollBar(Qt::Vertical, this);
    vertical_->setObjectName(QStringLiteral("VertScrollBar"));
    vertical_->hide();
}

void Panel::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

int Panel::scrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vertical_);
}

void Panel::setScrollBarsShown(bool horizontal, bool vertical)
{
    horizontal_->setVisible(horizontal);
    vertical_->setVisible(vertical);
    placeScrollBars();
}

void Panel::placeScrollBars()
{
    const QRect inside = contentsRect();
    const int extent = scrollBarExtent();
    // isVisibleTo() tells whether a bar would show once the panel does, so the layout also holds
    // while the panel is still hidden.
    const bool both = horizontal_->isVisibleTo(this) && vertical_->isVisibleTo(this);
    // QRect::bottom() and right() name the last pixel inside, hence the + 1: with bottom 99 and
    // extent 16 the bar covers 84 to 99. When both bars show, each stops short of the shared
    // corner.
    horizontal_->setGeometry(inside.left(), inside.bottom() - extent + 1, inside.width() - (both ? extent : 0), extent);
    vertical_->setGeometry(inside.right() - extent + 1, inside.top(), extent, inside.height() - (both ? extent : 0));
    // Created before the picture and the handles: put them on top.
    horizontal_->raise();
    vertical_->raise();
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

void Panel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeScrollBars();
    emit resized();
}

void Panel::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // Fine-grained wheels send parts of a notch: count whole notches.
        zoomWheelAngle_ += angle.y() != 0 ? angle.y() : angle.x();
        // Division truncates towards zero and the remainder keeps its sign: three turns of 50 give
        // 0, 0 and then 1 notch, with 30 left over.
        const int notches = zoomWheelAngle_ / 120;
        zoomWheelAngle_ -= notches * 120;
        if (notches != 0)
            emit zoomWheel(notches, event->position().toPoint());
        event->accept();
        return;
    }
    const bool sideways = std::abs(angle.x()) > std::abs(angle.y()) || (event->modifiers() & Qt::ShiftModifier);
    QScrollBar* bar = sideways ? horizontal_ : vertical_;
    if (bar->isVisibleTo(this))
        QCoreApplication::sendEvent(bar, event);
    else
        event->ignore();
}

}  // namespace platform
