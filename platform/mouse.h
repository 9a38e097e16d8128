#pragma once

#include <QFlags>
#include <QMouseEvent>
#include <optional>

namespace platform {

enum class MouseButton { Left, Right, Middle };

enum ShiftFlag {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
Q_DECLARE_FLAGS(ShiftState, ShiftFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ShiftState)

// The three buttons the handlers know; any other (the thumb buttons, for one)
// has no meaning here and gives nothing.
std::optional<MouseButton> toMouseButton(Qt::MouseButton button);
ShiftState toShiftState(const QMouseEvent& event, bool isDouble = false);
// The event's point in the receiving widget, truncated like client pixels.
QPoint clientPoint(const QMouseEvent& event);

}  // namespace platform

Q_DECLARE_METATYPE(platform::MouseButton)
