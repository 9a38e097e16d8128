/*
 * Overrides a label's width hints: the preferred width is the one asked for, the minimum is zero,
 * and both heights stay QLabel's.
 */
#include "platform/status_panel.h"

namespace platform {

StatusPanel::StatusPanel(int width, QWidget* parent) : QLabel(parent), width_(width)
{
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

QSize StatusPanel::sizeHint() const
{
    return {width_, QLabel::sizeHint().height()};
}

QSize StatusPanel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

}  // namespace platform
