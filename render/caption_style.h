#pragma once

#include "core/canvas.h"
#include "core/log_font.h"

#include <QImage>
#include <QMargins>
#include <QString>
#include <memory>
#include <vector>

namespace render {

// What keeps a caption readable on any picture: an outline round every glyph
// and a drop shadow below and to the right, both in one colour.
struct CaptionStyle {
    bool outline = false;
    bool shadow = false;
    platform::ColorRef colour = platform::clBlack;

    bool plain() const { return !outline && !shadow; }
};

// Sizes in pixels that follow the caption height (about a twelfth of it, at
// least one pixel), so the look scales with the box.
struct StyleGeometry {
    int outlineWidth = 1;  // beyond the glyphs' edge
    int shadowOffset = 1;  // right and down
    int shadowBlur = 0;    // radius of the softening; 0 is a hard shadow
    friend bool operator==(const StyleGeometry&, const StyleGeometry&) = default;
};

// Huge captions keep their outline at this width, which bounds a redraw's cost.
inline constexpr int kMaxOutlineWidth = 250;

StyleGeometry styleGeometry(int captionHeight);

// The font a caption of `height` pixels (its cell) is drawn in, in `face`
// (empty lets the font mapper choose).
platform::LogFont captionFont(const QString& face, int height);

// How far beyond the glyphs' ink the style paints on each side: the outline
// all round, the shadow to the right and below.
QMargins styleReach(const CaptionStyle& style, const StyleGeometry& geometry);

// The glyph mask (8-bit alpha) dilated by a disc of `radius`: full over the
// glyphs and up to `radius` pixels from their edge, with a one-pixel
// antialiased rim, so the outline is equally thick all round every stroke.
QImage outlineMask(const QImage& glyphs, int radius);

// The silhouette moved right and down by `offset` and softened by a box blur
// of radius `blur`; same size as the silhouette.
QImage shadowMask(const QImage& silhouette, int offset, int blur);

// The masks a caption is painted with, rendered for (x, y) on a canvas: the
// glyphs' coverage and, as the style asks, the outline's and the shadow's,
// all of `area` (empty when nothing shows).
struct CaptionLayers {
    QRect area;
    QImage glyphs;
    QImage outline;
    QImage shadow;
};
CaptionLayers renderCaptionLayers(const platform::Canvas& canvas, int x, int y, const QString& text,
                                  const CaptionStyle& style, int captionHeight);

// Layers as a draw painted them: where, in which colours, and by which plan
// (null: painted layer by layer). Paints the same pixels again anywhere.
struct PaintedCaption {
    CaptionLayers layers;
    QRect area;
    platform::ColorRef textColour;
    platform::ColorRef styleColour;
    std::shared_ptr<const platform::Canvas::LayerPlan> plan;
};

// The layers in the order they are painted, shadow lowest and glyphs on top,
// with the style colour and the text colour.
std::vector<platform::Canvas::Layer> paintedLayers(const CaptionLayers& layers, platform::ColorRef textColour,
                                                   platform::ColorRef styleColour);

// Paints the layers over `area` (the size of theirs) in the canvas's text
// colour and the style colour, by `plan` when given (made by
// Canvas::planLayers from paintedLayers with the same colours).
void paintCaptionLayers(platform::Canvas& canvas, const CaptionLayers& layers, const QRect& area,
                        platform::ColorRef styleColour, const platform::Canvas::LayerPlan* plan = nullptr);

// Draws `text` as Canvas::TextOut does (canvas font and text colour, (x, y) the
// top-left corner of the first cell), with the style's shadow and outline
// below it, the glyphs rendered once and every pixel painted once. A plain
// style draws exactly what TextOut draws.
void drawStyledText(platform::Canvas& canvas, int x, int y, const QString& text, const CaptionStyle& style,
                    int captionHeight);

}  // namespace render
