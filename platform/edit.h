#pragma once

#include <QLineEdit>

namespace platform {

// A one-line edit field. With AutoSelect on, focus that comes by the keyboard
// (Tab, Shift+Tab, a shortcut) selects the whole text; with it off the field
// keeps its caret and selects nothing, whichever way the focus comes.
class Edit : public QLineEdit {
    Q_OBJECT

public:
    explicit Edit(QWidget* parent = nullptr);

    bool AutoSelect = true;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace platform
