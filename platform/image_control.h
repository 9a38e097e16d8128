#pragma once

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/mouse.h"

#include <QWidget>

namespace platform {

// A picture control: holds a Bitmap, shows it unscaled from its top-left
// corner and (with auto-size on) always takes the picture's size. Mouse events
// come out as signals in client coordinates; a left double-click is delivered
// as press, release, dblClick, second press, second release. Buttons other
// than left, right and middle give no press, release or double-click.
class ImageControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)

public:
    explicit ImageControl(QWidget* parent = nullptr);

    const Bitmap& picture() const { return picture_; }
    Bitmap& picture() { return picture_; }
    // Replaces the picture with a copy of `bitmap` (assigning a picture).
    void setPicture(const Bitmap& bitmap);
    void setPicture(Bitmap&& bitmap);

    // Drawing surface on the picture; its font survives picture changes.
    Canvas& canvas() { return canvas_; }

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);

    // Schedules a paint of what was drawn on the canvas since the last call.
    void updateChanged();

signals:
    void mouseDown(platform::MouseButton button, platform::ShiftState shift, int x, int y);
    void mouseMove(platform::ShiftState shift, int x, int y);
    void mouseUp(platform::MouseButton button, platform::ShiftState shift, int x, int y);
    void dblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pictureChanged();

    Bitmap picture_;
    Canvas canvas_{&picture_};
    bool autoSize_ = true;
};

}  // namespace platform
