/*
 * Turns a mismatch with Qt's private widget structure into an error that carries the Qt version
 * string: one function words the message, the others check and raise.
 */
#include "platform/qt_internals.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>

namespace platform::qt_internals {

std::string missingChildMessage(const QObject& parent, const char* className, const char* name)
{
    return "Qt " QT_VERSION_STR " changed: no " + std::string(className) + " named \"" + name + "\" in "
           + parent.metaObject()->className();
}

void disconnectNameFilterSlot(QFileDialog& dialog, QComboBox& typeCombo)
{
    // disconnect() returns false when it removed nothing, so a renamed slot raises, and so does a
    // second call for the same pair.
    if (!QObject::disconnect(&typeCombo, SIGNAL(activated(int)), &dialog, SLOT(_q_useNameFilter(int))))
        throw Exception("Qt " QT_VERSION_STR " changed: the file dialog's type list is not bound to _q_useNameFilter");
}

QWidget& dropDownWindow(const QComboBox& combo)
{
    QWidget* popup = combo.view() ? combo.view()->window() : nullptr;
    // Getting the combo's own window back means the list is embedded there and has no popup.
    if (!popup || popup == combo.window() || !popup->isWindow())
        throw Exception("Qt " QT_VERSION_STR " changed: the combo box's drop-down is not a window of its own");
    return *popup;
}

}  // namespace platform::qt_internals
