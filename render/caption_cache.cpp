/*
 * Reuses rendered caption masks between draws. draw() measures the caption's area, searches
 * entries_ for one whose inputs all match, and either repaints its masks at the new place or
 * renders and stores a new entry. Both ways leave the entry used at the front and its area in
 * lastArea_, the pair that lastPainted() reads.
 */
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
    lastArea_ = QRect();
    const QRect area = canvas.textCoverageArea(x, y, text, styleReach(style, styleGeometry(captionHeight)));
    if (area.isEmpty())
        return;
    // At x = 100 with the area's left at 97 the offset is -3, and it stays -3 as the caption
    // moves, until an edge clips the area.
    const long long left = area.left() - (long long)x;
    const long long top = area.top() - (long long)y;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.left == left && entry.top == top && entry.layers.area.size() == area.size()
            && entry.captionHeight == captionHeight && entry.textColour == canvas.textColor()
            && sameStyle(entry.style, style) && entry.font == canvas.font() && entry.text == text) {
            const auto found = entries_.begin() + std::ptrdiff_t(i);
            // Moves the match to the front and the entries before it back by one: A B C D with C
            // found becomes C A B D.
            std::rotate(entries_.begin(), found, found + 1);
            Entry& kept = entries_.front();
            // Planned at the first reuse: a caption drawn once costs no more than before.
            if (!kept.plan)
                kept.plan = std::make_shared<const platform::Canvas::LayerPlan>(platform::Canvas::planLayers(
                    area.size(), paintedLayers(kept.layers, kept.textColour, kept.style.colour)));
            paintCaptionLayers(canvas, kept.layers, area, style.colour, kept.plan.get());
            lastArea_ = area;
            return;
        }
    }

    Entry entry{text, canvas.font(), canvas.textColor(), style, captionHeight, left, top,
                renderCaptionLayers(canvas, x, y, text, style, captionHeight), {}};
    ++renders_;
    // Painting comes before the entry is moved into the list below.
    paintCaptionLayers(canvas, entry.layers, area, style.colour);
    // The last entry is the least recently used, so it makes room.
    if (entries_.size() == kEntries)
        entries_.pop_back();
    entries_.insert(entries_.begin(), std::move(entry));
    lastArea_ = area;
}

std::optional<PaintedCaption> CaptionCache::lastPainted() const
{
    if (lastArea_.isEmpty() || entries_.empty())
        return std::nullopt;
    const Entry& last = entries_.front();
    // The plan is still null when the entry has been drawn only once.
    return PaintedCaption{last.layers, lastArea_, last.textColour, last.style.colour, last.plan};
}

}  // namespace render
