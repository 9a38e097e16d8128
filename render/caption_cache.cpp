#include "render/caption_cache.h"

#include <algorithm>
#include <utility>

namespace render {

namespace {

bool sameStyle(const CaptionStyle& a, const CaptionStyle& b)
{
    return a.outline == b.outline && a.shadow == b.shadow && a.colour == b.colour;
}

}  // namespace

void CaptionCache::draw(platform::Canvas& canvas, int x, int y, const QString& text, const CaptionStyle& style,
                        int captionHeight)
{
    // The glyphs are rasterised in an image of the area's size at the same
    // offset from its corner, so equal keys give equal masks: only the place moves.
    const QRect area = canvas.textCoverageArea(x, y, text, styleReach(style, styleGeometry(captionHeight)));
    if (area.isEmpty())
        return;
    const long long left = area.left() - (long long)x;
    const long long top = area.top() - (long long)y;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.left == left && entry.top == top && entry.layers.area.size() == area.size()
            && entry.captionHeight == captionHeight && entry.textColour == canvas.textColor()
            && sameStyle(entry.style, style) && entry.font == canvas.font() && entry.text == text) {
            std::rotate(entries_.begin(), entries_.begin() + std::ptrdiff_t(i), entries_.begin() + std::ptrdiff_t(i) + 1);
            paintCaptionLayers(canvas, entries_.front().layers, area, style.colour, &entries_.front().plan);
            return;
        }
    }

    Entry entry{text, canvas.font(), canvas.textColor(), style, captionHeight, left, top,
                renderCaptionLayers(canvas, x, y, text, style, captionHeight), {}};
    ++renders_;
    // The first draw paints as a draw without keeping does; the plan pays off from the next step on.
    paintCaptionLayers(canvas, entry.layers, area, style.colour);
    entry.plan = platform::Canvas::planLayers(area.size(),
                                              paintedLayers(entry.layers, canvas.textColor(), style.colour));
    if (entries_.size() == kEntries)
        entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(entry));
}

}  // namespace render
