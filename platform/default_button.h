#pragma once

#include <QObject>
#include <initializer_list>

class QPushButton;
class QWidget;

namespace platform {

// Makes `button` the window's default button: Enter without modifiers in any
// of `sources` clicks it while it is enabled, and does nothing otherwise.
void makeDefaultButton(QPushButton* button, std::initializer_list<QWidget*> sources);

}  // namespace platform
