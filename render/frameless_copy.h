#pragma once

#include "core/bitmap.h"
#include "render/caption_style.h"

#include <QRect>
#include <functional>
#include <vector>

namespace render {

// The selection frame is a mark on the screen, yet it is drawn into the
// working picture. This keeps the pixels under it as they would be had no
// frame been drawn: taken before the frame is drawn, and given every later
// drawing over them too. Only the frame's bounding rectangle is kept, so a
// big picture costs no second copy. Captions drawn over it are painted into
// it only when it is looked at: a drag step draws one and clears it again.
class FramelessCopy {
public:
    bool isEmpty() const { return area_.isEmpty(); }
    // The kept rectangle, in picture coordinates.
    QRect area() const { return area_; }
    // The kept pixels, every caption added so far painted; their (0, 0) is
    // area().topLeft() of the picture.
    const platform::Bitmap& pixels() const;

    // Before a frame is drawn over `frameArea` of `picture`: keeps what lies
    // there. The area of a frame drawn while another is on the picture joins
    // the kept one, whose pixels stay as kept.
    void keepBefore(const platform::Bitmap& picture, const QRect& frameArea);
    // A caption painted over the picture since: it goes into the kept pixels
    // too, in the order added, with the very pixels it gave the picture.
    void addCaption(PaintedCaption caption);
    // No frame is on the picture any more.
    void clear();

    // `picture` with the kept pixels put back: the picture without frame.
    platform::Bitmap withoutFrame(const platform::Bitmap& picture) const;
    // Runs `look` on `picture` as withoutFrame gives it, without copying the
    // whole picture: the kept pixels stand in it during the call, and the
    // picture is as it was afterwards, byte for byte, also when `look` throws.
    void lookWithoutFrame(platform::Bitmap& picture, const std::function<void(const platform::Bitmap&)>& look) const;

private:
    // Paints the captions added since into the kept pixels.
    void settle() const;

    QRect area_;
    // Settled on first look: the look itself changes nothing that counts.
    mutable platform::Bitmap pixels_;
    mutable std::vector<PaintedCaption> unpainted_;
};

}  // namespace render
