#include "platform/edit.h"

#include <QFocusEvent>

namespace platform {

Edit::Edit(QWidget* parent) : QLineEdit(parent) {}

void Edit::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    const bool byKeyboard =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    const bool hadSelection = hasSelectedText();
    const int caret = cursorPosition();
    // Qt's line edit selects everything on keyboard focus, whatever the style.
    QLineEdit::focusInEvent(event);
    if (!AutoSelect && byKeyboard && !hadSelection && hasSelectedText()) {
        deselect();
        setCursorPosition(caret);
    }
}

}  // namespace platform
