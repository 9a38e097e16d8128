#pragma once

// The few places where the program reaches inside Qt's own widgets: child
// object names of the file dialog, one of its private slots and the combo
// box's drop-down window. Qt does not promise any of them, so every lookup is
// checked here, and a canary test names the one that a Qt update changed.
#include "core/exception.h"

#include <QObject>
#include <QString>

class QComboBox;
class QFileDialog;
class QWidget;

namespace platform::qt_internals {

// Children of Qt's own (non-native) file dialog.
inline constexpr char kFileNameEdit[] = "fileNameEdit";
inline constexpr char kFileTypeCombo[] = "fileTypeCombo";
inline constexpr char kFileListView[] = "listView";
inline constexpr char kListModeButton[] = "listModeButton";

std::string missingChildMessage(const QObject& parent, const char* className, const char* name);

// The child of `parent` named `name`, or null when there is none.
template <class T>
T* findChild(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// The child of `parent` named `name`; raises an Exception naming what is
// missing when Qt no longer has it.
template <class T>
T& child(const QObject& parent, const char* name)
{
    if (T* found = findChild<T>(parent, name))
        return *found;
    throw Exception(missingChildMessage(parent, T::staticMetaObject.className(), name));
}

// Stops the file dialog's own reaction to a choice in its type list (a
// private slot, reachable only by its name). Raises when that fails.
void disconnectNameFilterSlot(QFileDialog& dialog, QComboBox& typeCombo);

// The window of the combo box's drop-down, Qt's private popup container.
// Raises when the drop-down is not a window of its own.
QWidget& dropDownWindow(const QComboBox& combo);

}  // namespace platform::qt_internals
