#include "render/frameless_copy.h"

#include "core/canvas.h"

#include <QScopeGuard>

#include <algorithm>

namespace render {

namespace {

// The pixels of `area` of `picture`, in its own format and palette, so that
// drawing on them gives the very values drawing on the picture gives.
platform::Bitmap copyOfArea(const platform::Bitmap& picture, const QRect& area)
{
    platform::Bitmap copy(area.width(), area.height(), picture.format(), picture.palette());
    platform::Canvas(&copy).Draw(-area.left(), -area.top(), picture);
    return copy;
}

// The rows and columns a frame's outline covers on `area`: the top and
// bottom rows and the columns between them, without overlaps.
std::vector<QRect> outlineStrips(const QRect& area)
{
    std::vector<QRect> strips{QRect(area.left(), area.top(), area.width(), 1)};
    if (area.height() > 1)
        strips.emplace_back(area.left(), area.bottom(), area.width(), 1);
    if (area.height() > 2) {
        strips.emplace_back(area.left(), area.top() + 1, 1, area.height() - 2);
        if (area.width() > 1)
            strips.emplace_back(area.right(), area.top() + 1, 1, area.height() - 2);
    }
    return strips;
}

}  // namespace

void FramelessCopy::keepBefore(const platform::Bitmap& picture, const QRect& frameArea)
{
    if (frameArea.isEmpty())
        return;
    // The kept pixels must hold every caption before they stand in for the picture.
    settle();
    const std::size_t kept = pieces_.size();
    for (const QRect& strip : outlineStrips(frameArea)) {
        const bool alreadyKept = std::any_of(pieces_.begin(), pieces_.begin() + std::ptrdiff_t(kept),
                                             [&](const Piece& piece) { return piece.area.contains(strip); });
        if (alreadyKept)
            continue;
        platform::Bitmap pixels = copyOfArea(picture, strip);
        // Under an earlier frame's lines the picture shows that frame.
        for (std::size_t i = 0; i < kept; ++i)
            if (pieces_[i].area.intersects(strip))
                platform::Canvas(&pixels).Draw(pieces_[i].area.left() - strip.left(),
                                               pieces_[i].area.top() - strip.top(), pieces_[i].pixels);
        pieces_.push_back({strip, std::move(pixels)});
    }
}

void FramelessCopy::addCaption(PaintedCaption caption)
{
    const bool reachesKept = std::any_of(pieces_.begin(), pieces_.end(),
                                         [&](const Piece& piece) { return caption.area.intersects(piece.area); });
    if (reachesKept)
        unpainted_.push_back(std::move(caption));
}

void FramelessCopy::settle() const
{
    if (unpainted_.empty())
        return;
    for (const Piece& piece : pieces_) {
        platform::Canvas canvas(&piece.pixels);
        for (const PaintedCaption& caption : unpainted_) {
            if (!caption.area.intersects(piece.area))
                continue;
            canvas.setTextColor(caption.textColour);
            paintCaptionLayers(canvas, caption.layers, caption.area.translated(-piece.area.topLeft()),
                               caption.styleColour, caption.plan.get());
        }
    }
    unpainted_.clear();
}

void FramelessCopy::clear()
{
    pieces_.clear();
    unpainted_.clear();
}

bool FramelessCopy::fits(const platform::Bitmap& picture) const
{
    const QRect bounds(0, 0, picture.width(), picture.height());
    return std::all_of(pieces_.begin(), pieces_.end(), [&](const Piece& piece) {
        return bounds.contains(piece.area) && piece.pixels.format() == picture.format()
               && piece.pixels.palette() == picture.palette() && piece.pixels.width() == piece.area.width()
               && piece.pixels.height() == piece.area.height();
    });
}

platform::Bitmap FramelessCopy::withoutFrame(const platform::Bitmap& picture) const
{
    platform::Bitmap result = picture;
    // Kept pixels that do not fit belong to a picture replaced since, which
    // holds no frame of them.
    if (isEmpty() || !fits(picture))
        return result;
    settle();
    platform::Canvas canvas(&result);
    for (const Piece& piece : pieces_)
        canvas.Draw(piece.area.left(), piece.area.top(), piece.pixels);
    return result;
}

void FramelessCopy::lookWithoutFrame(platform::Bitmap& picture,
                                     const std::function<void(const platform::Bitmap&)>& look) const
{
    if (isEmpty() || !fits(picture)) {
        look(picture);
        return;
    }
    settle();
    std::vector<platform::Bitmap> framed;
    for (const Piece& piece : pieces_)
        framed.push_back(copyOfArea(picture, piece.area));
    platform::Canvas canvas(&picture);
    // The frame goes back however `look` ends, an exception included; every
    // framed strip was taken before any kept one went in.
    const auto restoreFrame = qScopeGuard([&] {
        for (std::size_t i = 0; i < pieces_.size(); ++i)
            canvas.Draw(pieces_[i].area.left(), pieces_[i].area.top(), framed[i]);
    });
    for (const Piece& piece : pieces_)
        canvas.Draw(piece.area.left(), piece.area.top(), piece.pixels);
    look(picture);
}

}  // namespace render
