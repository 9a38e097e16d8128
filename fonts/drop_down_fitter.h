#pragma once

#include <QObject>
#include <QStringList>

class QComboBox;

namespace fonts {

// Widens a combo box's drop-down to its widest entry measured in the entry's
// own face. Measuring loads every face, which takes seconds with thousands of
// fonts: once the combo box has been painted, the entries are measured a few
// milliseconds at a time on the event loop, so the window shows at once and
// stays responsive; the width is set when the last entry has been measured.
class DropDownWidthFitter : public QObject {
    Q_OBJECT

public:
    // Measures the entries as they are now.
    explicit DropDownWidthFitter(QComboBox* combo);

    // Whether a fitter of this combo box is still measuring.
    static bool isPending(const QComboBox* combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measureSlice();

    QComboBox* combo_;
    QStringList entries_;
    int emPixels_;
    int dropDownCount_;
    int comboWidth_;
    int widest_ = 0;
    int next_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

// Sets the least width of the drop-down; below the combo box's own width the
// drop-down stays as wide as the box.
void setDroppedWidth(QComboBox* combo, int width);

// The least width of the drop-down last set.
int droppedWidth(const QComboBox* combo);

}  // namespace fonts
