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
// drawing over them too. Only the pixels under the frame's lines are kept
// (four strips one pixel wide), so a drag step copies next to nothing.
// Captions drawn over them are painted into them only when they are looked
// at: a drag step draws one and clears it again.
class FramelessCopy {
public:
    bool isEmpty() const { return pieces_.empty(); }

    // Before a frame is drawn over `frameArea` of `picture` (its outline one
    // pixel wide on the area's outermost rows and columns): keeps what lies
    // under its lines. A frame drawn while another is on the picture adds
    // its lines; where they cross the kept ones, the kept pixels count.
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
    struct Piece {
        QRect area;
        // Settled on first look: the look itself changes nothing that counts.
        mutable platform::Bitmap pixels;
    };
    // Paints the captions added since into the kept pixels.
    void settle() const;
    // Whether the kept pixels belong to `picture` (not to one replaced since).
    bool fits(const platform::Bitmap& picture) const;

    std::vector<Piece> pieces_;
    mutable std::vector<PaintedCaption> unpainted_;
};

}  // namespace render
