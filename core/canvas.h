#pragma once

#include "core/bitmap.h"
#include "core/log_font.h"

#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

struct OutlineRun;

// A colour as the window system passes it: 0x00BBGGRR.
using ColorRef = std::uint32_t;
inline constexpr ColorRef clRed = 0x0000FF;
inline constexpr ColorRef clWhite = 0xFFFFFF;
inline constexpr ColorRef clBlack = 0x000000;

inline constexpr Rgb rgbFromColorRef(ColorRef c)
{
    return makeRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline constexpr ColorRef colorRefFromRgb(Rgb c)
{
    return ColorRef(redOf(c)) | (ColorRef(greenOf(c)) << 8) | (ColorRef(blueOf(c)) << 16);
}

enum class PenStyle { Solid, Dot };
enum class PenMode { Copy };
enum class BrushStyle { Solid, Clear };

struct Pen {
    ColorRef color = clBlack;
    PenStyle style = PenStyle::Solid;
    PenMode mode = PenMode::Copy;
};

struct Brush {
    ColorRef color = clWhite;
    BrushStyle style = BrushStyle::Solid;
};

// Drawing on a Bitmap with the semantics of a device context: everything is
// clipped to the picture, rectangles exclude their right and bottom edges,
// text is placed by the top-left corner of its character cell.
class Canvas {
public:
    explicit Canvas(Bitmap* target = nullptr) : target_(target) {}

    Bitmap* target() const { return target_; }
    void setTarget(Bitmap* target) { target_ = target; }

    Pen pen;
    Brush brush;

    // Copies every pixel of source with its top-left corner at (x, y).
    void Draw(int x, int y, const Bitmap& source);
    // The same copy limited to the destination rectangle `area`.
    void Draw(int x, int y, const Bitmap& source, const QRect& area);

    // One-pixel outline in the pen (right and bottom exclusive); the inside is
    // filled with the brush unless the brush is clear. A dotted pen leaves the
    // pixels in its gaps untouched.
    void Rectangle(int left, int top, int right, int bottom);
    // The part of the picture that Rectangle's outline can touch: its bounding
    // rectangle, clipped to the picture (empty when nothing would be drawn).
    QRect outlineArea(int left, int top, int right, int bottom) const;

    // The current font. Installing one replaces the previous.
    const LogFont& font() const { return font_; }
    void setFont(const LogFont& font);
    // Changes only the face of the current font; an empty name changes nothing.
    void setFontName(const QString& faceName);
    const QFont& qfont() const;

    void setTextColor(ColorRef color) { textColor_ = color; }
    ColorRef textColor() const { return textColor_; }

    // Draws the glyphs of text in the text colour with a transparent background;
    // (x, y) is the top-left corner of the first character cell.
    void TextOut(int x, int y, const QString& text);

    // The text's coverage in the current font as TextOut draws it: an 8-bit
    // alpha image of `area`, the glyphs' ink grown by `reach` (how far effects
    // drawn from it go beyond the glyphs on each side), clipped to what can
    // still reach into the picture. Null when nothing shows.
    struct Coverage {
        QImage alpha;
        QRect area;
    };
    Coverage textCoverage(int x, int y, const QString& text, const QMargins& reach = {}) const;
    // Only the area textCoverage would render, without rendering it (empty
    // when nothing shows): whoever kept a coverage of the same area relative
    // to (x, y) can put it here unchanged.
    QRect textCoverageArea(int x, int y, const QString& text, const QMargins& reach = {}) const;

    // One colour painted through an alpha mask of the area given to paintLayers.
    struct Layer {
        const QImage* alpha;
        ColorRef colour;
    };
    // Paints the layers over `area`, the first lowest, in one pass: every pixel
    // is blended once and takes its format's nearest colour once.
    void paintLayers(const QRect& area, std::span<const Layer> layers);

    // The same layers sorted once for painting them again and again: runs of
    // pixels whose colour the layers alone decide, computed here, runs that
    // only one or two layers partly cover, with their blending terms computed
    // here, and runs that blend more layers with what lies below. Painted with
    // paintPlanned, they give the very pixels paintLayers gives.
    struct LayerPlan {
        enum class Kind { Fixed, Single, Double, Blend };
        struct Run {
            int row = 0;
            int start = 0;
            int length = 0;
            Kind kind = Kind::Blend;
            std::size_t first = 0;  // where the run's bytes start in its kind's vectors
        };
        std::vector<Run> runs;
        // Three bytes a pixel, B, G, R: copied as they are into 24-bit pictures.
        std::vector<std::uint8_t> fixedColours;
        // For each byte B, G, R of a pixel under one layer of cover a and
        // colour c: c * a + 127 and 255 - a, so that the byte becomes
        // (term + byte * weight) / 255.
        std::vector<std::uint16_t> singleTerms;
        std::vector<std::uint8_t> singleWeights;
        // The same for pixels that two layers partly cover, the lower first.
        std::vector<std::uint16_t> lowerTerms;
        std::vector<std::uint8_t> lowerWeights;
        std::vector<std::uint16_t> upperTerms;
        std::vector<std::uint8_t> upperWeights;
    };
    static LayerPlan planLayers(const QSize& size, std::span<const Layer> layers);
    void paintPlanned(const QRect& area, const LayerPlan& plan, std::span<const Layer> layers);

    // Advance width of text in the current font.
    int TextWidth(const QString& text) const;
    // Height of the character cell (ascent + descent) of the current font.
    int TextHeight() const;

    // The part of the picture changed since the last call (empty if none).
    QRect takeDirtyRect();

    // Everything drawn since the last forgetDrawnArea(): outside it the picture
    // still holds what it held then, so a caller can undo its drawing by
    // restoring only this part. Kept apart from the dirty rectangle, which
    // repainting takes away.
    QRect drawnArea() const { return drawn_; }
    void forgetDrawnArea() { drawn_ = QRect(); }
    // The picture was replaced behind the canvas: all of it counts as drawn.
    void markWholePictureDrawn();

private:
    void markDirty(const QRect& area);
    void plot(int x, int y, Rgb colour);
    void drawRun(const OutlineRun& run, Rgb colour, bool dotted);

    Bitmap* target_ = nullptr;
    LogFont font_;
    mutable std::optional<QFont> qfont_;
    ColorRef textColor_ = clBlack;
    QRect dirty_;
    QRect drawn_;
};

}  // namespace platform
