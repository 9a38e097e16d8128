#pragma once

#include "core/canvas.h"
#include "core/log_font.h"
#include "render/caption_style.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace render {

// The caption's layers kept from one draw to the next, so that a step of a
// drag only paints them at the new place. Only the masks are kept, never
// pixels: what they are painted over and the picture's format still count on
// every draw, so the picture comes out as a fresh draw would make it. New
// masks are rendered when the text, font, colours, style or size change, or
// where the picture's edge clips the caption differently.
class CaptionCache {
public:
    // Draws as drawStyledText does, with the canvas's font and text colour.
    void draw(platform::Canvas& canvas, int x, int y, const QString& text, const CaptionStyle& style,
              int captionHeight);

    // What the last draw painted, to paint again elsewhere: nothing when it
    // painted nothing.
    std::optional<PaintedCaption> lastPainted() const;

    // How many times the layers were rendered anew.
    long renders() const { return renders_; }
    void clear()
    {
        entries_.clear();
        lastArea_ = QRect();
    }

private:
    struct Entry {
        QString text;
        platform::LogFont font;
        platform::ColorRef textColour = platform::clBlack;
        CaptionStyle style;
        int captionHeight = 0;
        // The layers' area relative to the caption's place (64 bits: a place
        // far outside the picture would overflow).
        long long left = 0;
        long long top = 0;
        CaptionLayers layers;
        // Which pixels the layers alone decide, and their colours.
        std::shared_ptr<const platform::Canvas::LayerPlan> plan;  // made at the first reuse
    };

    // A few looks of the caption, so that a style turned off and on again
    // finds its masks still there.
    static constexpr std::size_t kEntries = 4;
    std::vector<Entry> entries_;  // the most recently used first
    // Where the last draw painted the front entry; empty when it painted nothing.
    QRect lastArea_;
    long renders_ = 0;
};

}  // namespace render
