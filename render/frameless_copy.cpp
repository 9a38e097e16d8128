#include "render/frameless_copy.h"

#include "core/canvas.h"

#include <QScopeGuard>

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

bool fits(const platform::Bitmap& kept, const QRect& area, const platform::Bitmap& picture)
{
    return QRect(0, 0, picture.width(), picture.height()).contains(area) && kept.format() == picture.format()
           && kept.palette() == picture.palette() && kept.width() == area.width() && kept.height() == area.height();
}

}  // namespace

void FramelessCopy::keepBefore(const platform::Bitmap& picture, const QRect& frameArea)
{
    if (frameArea.isEmpty())
        return;
    if (area_.isEmpty()) {
        area_ = frameArea;
        pixels_ = copyOfArea(picture, area_);
        return;
    }
    if (area_.contains(frameArea))
        return;
    settle();
    const QRect joined = area_.united(frameArea);
    platform::Bitmap pixels = copyOfArea(picture, joined);
    platform::Canvas(&pixels).Draw(area_.left() - joined.left(), area_.top() - joined.top(), pixels_);
    area_ = joined;
    pixels_ = std::move(pixels);
}

void FramelessCopy::addCaption(PaintedCaption caption)
{
    if (!area_.isEmpty() && caption.area.intersects(area_))
        unpainted_.push_back(std::move(caption));
}

void FramelessCopy::settle() const
{
    if (unpainted_.empty())
        return;
    platform::Canvas canvas(&pixels_);
    for (const PaintedCaption& caption : unpainted_) {
        canvas.setTextColor(caption.textColour);
        paintCaptionLayers(canvas, caption.layers, caption.area.translated(-area_.topLeft()), caption.styleColour,
                           caption.plan.get());
    }
    unpainted_.clear();
}

const platform::Bitmap& FramelessCopy::pixels() const
{
    settle();
    return pixels_;
}

void FramelessCopy::clear()
{
    area_ = QRect();
    pixels_ = platform::Bitmap();
    unpainted_.clear();
}

platform::Bitmap FramelessCopy::withoutFrame(const platform::Bitmap& picture) const
{
    platform::Bitmap result = picture;
    // A copy that does not fit belongs to a picture replaced since, which
    // holds no frame of it.
    if (!area_.isEmpty() && fits(pixels_, area_, picture))
        platform::Canvas(&result).Draw(area_.left(), area_.top(), pixels());
    return result;
}

void FramelessCopy::lookWithoutFrame(platform::Bitmap& picture,
                                     const std::function<void(const platform::Bitmap&)>& look) const
{
    if (area_.isEmpty() || !fits(pixels_, area_, picture)) {
        look(picture);
        return;
    }
    const platform::Bitmap framed = copyOfArea(picture, area_);
    platform::Canvas canvas(&picture);
    canvas.Draw(area_.left(), area_.top(), pixels());
    // The frame goes back however `look` ends, an exception included.
    const auto restoreFrame = qScopeGuard([&] { canvas.Draw(area_.left(), area_.top(), framed); });
    look(picture);
}

}  // namespace render
