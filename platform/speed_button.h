#pragma once

#include <QToolButton>

namespace platform {

// A flat tool-bar button that shows its glyph (the icon at iconSize())
// pixel for pixel, centred, one pixel down and right while pressed. A tool
// button of the style would scale the glyph down into its margins.
class SpeedButton : public QToolButton {
    Q_OBJECT

public:
    explicit SpeedButton(QWidget* parent = nullptr);

    // Where the glyph's top-left pixel is drawn, in the button's coordinates.
    QPoint glyphOrigin() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform
