#pragma once

#include "core/bitmap.h"

#include <QRect>
#include <functional>

namespace render {

// The selection frame is a mark on the screen, yet it is drawn into the
// working picture. This keeps the pixels under it as they would be had no
// frame been drawn: taken before the frame is drawn, and given every later
// drawing over them too. Only the frame's bounding rectangle is kept, so a
// big picture costs no second copy.
class FramelessCopy {
public:
    bool isEmpty() const { return area_.isEmpty(); }
    // The kept rectangle, in picture coordinates.
    QRect area() const { return area_; }
    // The kept pixels; their (0, 0) is area().topLeft() of the picture.
    platform::Bitmap& pixels() { return pixels_; }

    // Before a frame is drawn over `frameArea` of `picture`: keeps what lies
    // there. The area of a frame drawn while another is on the picture joins
    // the kept one, whose pixels stay as kept.
    void keepBefore(const platform::Bitmap& picture, const QRect& frameArea);
    // No frame is on the picture any more.
    void clear();

    // `picture` with the kept pixels put back: the picture without frame.
    platform::Bitmap withoutFrame(const platform::Bitmap& picture) const;
    // Runs `look` on `picture` as withoutFrame gives it, without copying the
    // whole picture: the kept pixels stand in it during the call, and the
    // picture is as it was afterwards, byte for byte, also when `look` throws.
    void lookWithoutFrame(platform::Bitmap& picture, const std::function<void(const platform::Bitmap&)>& look) const;

private:
    QRect area_;
    platform::Bitmap pixels_;
};

}  // namespace render
