/*
 * Translates Qt mouse events into the platform's own button, shift-state and integer-point values.
 * The functions are independent of each other and keep no state.
 */
#include "platform/mouse.h"

#include <cmath>

namespace platform {

std::optional<MouseButton> toMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

ShiftState toShiftState(const QMouseEvent& event, bool isDouble)
{
    ShiftState state;
    const auto modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier)
        state |= ssShift;
    if (modifiers & Qt::AltModifier)
        state |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        state |= ssCtrl;
    // buttons() is the set held after the event, so a release no longer carries the bit of the
    // button let go.
    const auto buttons = event.buttons();
    if (buttons & Qt::LeftButton)
        state |= ssLeft;
    if (buttons & Qt::RightButton)
        state |= ssRight;
    if (buttons & Qt::MiddleButton)
        state |= ssMiddle;
    if (isDouble)
        state |= ssDouble;
    return state;
}

QPoint clientPoint(const QMouseEvent& event)
{
    const QPointF position = event.position();
    // floor() rounds towards minus infinity: -0.5 gives -1, where a plain int cast would give 0, a
    // point inside the widget.
    return QPoint(int(std::floor(position.x())), int(std::floor(position.y())));
}

}  // namespace platform
