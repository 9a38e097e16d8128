/*
 * Paints a tool button in two passes: the style draws frame and background from an option stripped
 * of icon and text, then the glyph goes on top at glyphOrigin().
 */
#include "platform/speed_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace platform {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
}

QPoint SpeedButton::glyphOrigin() const
{
    const QSize glyph = iconSize();
    // Integer division drops the half pixel: width 23 and glyph width 16 give 3.
    QPoint origin((width() - glyph.width()) / 2, (height() - glyph.height()) / 2);
    // A checked button keeps its glyph shifted after the release.
    if (isDown() || isChecked())
        origin += QPoint(1, 1);
    return origin;
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // The style's frame and background, without its label.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.drawPixmap(glyphOrigin(), glyph);
}

}  // namespace platform
