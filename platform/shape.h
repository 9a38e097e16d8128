#pragma once

#include "platform/mouse.h"

#include <QWidget>

namespace platform {

// A small circular handle: black one-pixel outline, white inside. Its mouse
// events carry the handle itself so that one handler serves many handles.
// Buttons other than left, right and middle give no press or release.
class Shape : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 7;

    explicit Shape(QWidget* parent = nullptr);

    int Tag = 0;

    int left() const { return x(); }
    int top() const { return y(); }

signals:
    void mouseDown(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int x, int y);
    void mouseMove(platform::Shape* sender, platform::ShiftState shift, int x, int y);
    void mouseUp(platform::Shape* sender, platform::MouseButton button, platform::ShiftState shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace platform
