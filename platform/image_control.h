#pragma once

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/outline.h"
#include "platform/mouse.h"
#include "view/zoom.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace platform {

// A picture control: holds a Bitmap, shows it unscaled from its top-left
// corner and (with auto-size on) always takes the picture's size. Mouse events
// come out as signals in client coordinates; a left double-click is delivered
// as press, release, dblClick, second press, second release. Buttons other
// than left, right and middle give no press, release or double-click.
//
// It can also show its picture scaled (setScaledView): then the control is a
// window onto the scaled picture, placed and sized by its owner, and its mouse
// events carry the picture pixel under the pointer instead.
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
    // Counts the pictures given to the control, so that a copy made of one
    // can tell when it is out of date.
    int pictureGeneration() const { return generation_; }

    // Drawing surface on the picture; its font survives picture changes.
    Canvas& canvas() { return canvas_; }

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);

    // Schedules a paint of what was drawn on the canvas since the last call.
    void updateChanged();

    // ---- Scaled view ----

    // Shows the picture scaled by `zoom`, the scaled picture's pixel `offset`
    // at the control's top-left corner. The control no longer sizes itself.
    void setScaledView(view::Zoom zoom, QPoint offset);
    // Back to the picture unscaled from its top-left corner, auto-sized.
    void setActualSize();
    bool isScaled() const { return scaled_; }
    view::Zoom zoom() const { return zoom_; }
    QPoint viewOffset() const { return offset_; }
    // The picture pixel under a client point (the point itself when unscaled).
    QPoint toPicture(QPoint client) const;

    // The clean picture under this control's drawing. Outside what the canvas
    // has drawn since the clean picture was last copied back, the two agree,
    // so a scaled view takes those parts from a scaled copy of the clean
    // picture made once, and scales only what was drawn.
    void setCleanPicture(const ImageControl* clean);

    // The caption box's frame (in picture pixels) while it is drawn in the
    // picture. A scaled view draws it again over the picture in window pixels,
    // so that it stays visible and sharp at any zoom; the picture itself is
    // not changed.
    void setFrameMark(const Edges& frame);
    void clearFrameMark();

signals:
    void mouseDown(platform::MouseButton button, platform::ShiftState shift, int x, int y);
    void mouseMove(platform::ShiftState shift, int x, int y);
    void mouseUp(platform::MouseButton button, platform::ShiftState shift, int x, int y);
    void dblClick();
    // After every setPicture.
    void pictureReplaced();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pictureChanged();
    QPoint eventPoint(const QMouseEvent& event) const;

    // Scaled painting.
    void paintScaled(QPainter& painter, const QRect& area);
    bool cleanCopyUsable() const;
    const QImage& scaledClean();
    void drawFrameMark(QImage& image, QPoint imageOrigin) const;
    QRect frameMarkWindowRect() const;
    void updateWindowRect(const QRect& scaledRect);

    Bitmap picture_;
    Canvas canvas_{&picture_};
    bool autoSize_ = true;
    int generation_ = 0;

    bool scaled_ = false;
    view::Zoom zoom_;
    QPoint offset_;
    QPointer<const ImageControl> clean_;
    std::optional<Edges> frameMark_;

    // The scaled copy of the clean picture and what it was made from.
    QImage scaledClean_;
    view::Zoom scaledCleanZoom_;
    int scaledCleanGeneration_ = -1;
};

}  // namespace platform
