#pragma once

#include <QLabel>

namespace platform {

// One panel of a status bar: as wide as asked while the window has room for
// it, narrower (its text cut off) when the window is made narrower, so that
// the panels never hold the window's width.
class StatusPanel : public QLabel {
    Q_OBJECT

public:
    StatusPanel(int width, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int width_;
};

}  // namespace platform
