/*
 * Paints pixel copies, outlined and filled boxes, and antialiased text into a Bitmap, clipping
 * every operation to the picture before a pixel is touched. Text goes through two stages:
 * textCoverage renders the glyphs once into an 8-bit alpha mask, then paintLayers blends coloured
 * masks into the picture in its own pixel format. For repeated painting, planLayers sorts the same
 * masks into runs beforehand and paintPlanned replays them with the same arithmetic, so the two
 * paths must be changed together. The drawing routines report the area they touched through
 * markDirty, which feeds two independent rectangles: one emptied by takeDirtyRect, the other kept
 * until the caller forgets it.
 */
#include "core/canvas.h"

#include "core/outline.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Without a bitmap the result is an empty rectangle, so whatever is clipped against it comes out
// empty too.
QRect bitmapRect(const Bitmap* bitmap)
{
    return bitmap ? QRect(0, 0, bitmap->width(), bitmap->height()) : QRect();
}

// Rectangle from two corners given as 64-bit values, clipped to `clip`, so
// that coordinates far outside the picture cannot overflow.
QRect clippedRect(long long left, long long top, long long right, long long bottom, const QRect& clip)
{
    // The right and bottom limits are exclusive here, hence left + width instead of
    // QRect::right(), which is one less. Clamping comes before the casts to int, so the values
    // always fit. For example, left -5 and right 10 against a clip from 0 to 8 give l = 0 and r =
    // 8, a width of 8.
    const long long l = std::max<long long>(left, clip.left());
    const long long t = std::max<long long>(top, clip.top());
    const long long r = std::min<long long>(right, clip.left() + clip.width());
    const long long b = std::min<long long>(bottom, clip.top() + clip.height());
    if (l >= r || t >= b)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

// Says whether raw pixel values mean the same colour in both bitmaps. An index has a meaning only
// together with its palette, so indexed formats must agree on that as well; for direct colours the
// format is enough.
bool samePaletteFormat(const Bitmap& a, const Bitmap& b)
{
    return a.format() == b.format() && (!isIndexed(a.format()) || a.palette() == b.palette());
}

}  // namespace

// Both rectangles grow to the bounding box of all areas reported, so they may include pixels that
// were never written, but must not miss one that was.
void Canvas::markDirty(const QRect& area)
{
    if (area.isEmpty())
        return;
    dirty_ = dirty_.united(area);
    drawn_ = drawn_.united(area);
}

// Replaces the drawn area instead of uniting with it, since the whole picture is the largest it
// can be. The dirty rectangle is left alone: a caller that needs a repaint has to arrange for it
// separately.
void Canvas::markWholePictureDrawn()
{
    drawn_ = bitmapRect(target_);
}

// Reading empties the dirty rectangle, so a second call without drawing in between returns an
// empty one. drawn_ is deliberately not reset, as undoing a drawing still needs it after a
// repaint.
QRect Canvas::takeDirtyRect()
{
    const QRect result = dirty_;
    dirty_ = QRect();
    return result;
}

void Canvas::Draw(int x, int y, const Bitmap& source)
{
    // The whole picture as the limit makes this an unrestricted copy; a null target is dealt with
    // by the other overload.
    Draw(x, y, source, bitmapRect(target_));
}

void Canvas::Draw(int x, int y, const Bitmap& source, const QRect& area)
{
    if (!target_)
        return;
    // An unwritten copy of the source in the same place holds these pixels
    // already: copying them would only give the target memory of its own.
    if (x == 0 && y == 0 && target_->sharesPixelsWith(source) && samePaletteFormat(*target_, source)
        && target_->width() == source.width() && target_->height() == source.height())
        return;
    const QRect limit = area.intersected(bitmapRect(target_));
    // The sums are made in 64 bits because x + width may exceed an int. From here on dest lies
    // inside the picture, the requested area and the placed source at once, so the loops below
    // need no bounds checks.
    const QRect dest = clippedRect(x, y, (long long)x + source.width(), (long long)y + source.height(), limit);
    if (dest.isEmpty())
        return;

    const int bits = bitsPerPixel(target_->format());
    // With the same format and palette, and whole bytes per pixel, rows can be copied as raw
    // memory without looking at colours.
    if (samePaletteFormat(*target_, source) && bits >= 8) {
        const int bytesPerPixel = bits / 8;
        const std::size_t length = std::size_t(dest.width()) * std::size_t(bytesPerPixel);
        for (int row = dest.top(); row <= dest.bottom(); ++row) {
            // Source coordinates are the picture's minus (x, y). With x = -3 and dest.left() = 0
            // the copy starts at source column 3, skipping the part cut off on the left.
            std::memcpy(target_->row(row) + std::size_t(dest.left()) * std::size_t(bytesPerPixel),
                        source.row(row - y) + std::size_t(dest.left() - x) * std::size_t(bytesPerPixel), length);
        }
    } else if (samePaletteFormat(*target_, source)) {
        // Pixels smaller than a byte may start in the middle of one, so they are moved one index
        // at a time. Copying the index avoids a colour search and keeps duplicate palette entries
        // apart.
        for (int row = dest.top(); row <= dest.bottom(); ++row)
            for (int column = dest.left(); column <= dest.right(); ++column)
                target_->setPaletteIndexAt(column, row, source.paletteIndexAt(column - x, row - y));
    } else {
        // Formats or palettes differ: each pixel goes through its RGB colour and is converted by
        // the target's setPixel.
        for (int row = dest.top(); row <= dest.bottom(); ++row)
            for (int column = dest.left(); column <= dest.right(); ++column)
                target_->setPixel(column, row, source.pixel(column - x, row - y));
    }
    markDirty(dest);
}

// Neither clips nor marks anything dirty and needs a target: callers clip first and report the
// whole area once afterwards.
void Canvas::plot(int x, int y, Rgb colour)
{
    target_->setPixel(x, y, colour);
}

// Draws one piece of an outline, clipped to the picture; a dotted pen draws
// the pixels at even places along the whole outline.
void Canvas::drawRun(const OutlineRun& run, Rgb colour, bool dotted)
{
    // A run is horizontal or vertical, includes both end points and may go in either direction, so
    // start can be greater than end. The code works with one coordinate along the run and one
    // fixed coordinate across it; a run whose fixed coordinate is outside the picture is dropped
    // whole.
    const QPoint from = run.from;
    const QPoint to = run.to;
    const bool horizontal = from.y() == to.y();
    const long long start = horizontal ? from.x() : from.y();
    const long long end = horizontal ? to.x() : to.y();
    const int across = horizontal ? from.y() : from.x();
    const int acrossLimit = horizontal ? target_->height() : target_->width();
    const int alongLimit = horizontal ? target_->width() : target_->height();
    if (across < 0 || across >= acrossLimit)
        return;
    // Only the loop range is clipped. start keeps its unclipped value because the dot pattern is
    // counted from it.
    const long long first = std::max<long long>(0, std::min(start, end));
    const long long last = std::min<long long>(alongLimit - 1, std::max(start, end));
    // A big box's long edges, written in place in a 24-bit picture.
    std::uint8_t* line = nullptr;
    const bool inPlace = horizontal && target_->format() == PixelFormat::Bgr24;
    for (long long position = first; position <= last; ++position) {
        // run.index is the place of the run's first pixel along the whole outline, and adding the
        // distance from start gives the place of this one. A run from x = 10 to x = 6 with index 5
        // puts x = 9 at place 6, which is drawn, and x = 8 at place 7, which is skipped. Counting
        // from the clipped end instead would shift the dots whenever the box crosses the picture's
        // edge.
        if (dotted && (run.index + std::llabs(position - start)) % 2 != 0)
            continue;
        if (inPlace) {
            // The row is requested at the first pixel really written, so a run that falls entirely
            // into a gap does not make the picture take its own memory.
            if (!line)
                line = target_->row(across);
            std::uint8_t* p = line + std::size_t(position) * 3;
            p[0] = std::uint8_t(blueOf(colour));
            p[1] = std::uint8_t(greenOf(colour));
            p[2] = std::uint8_t(redOf(colour));
            continue;
        }
        if (horizontal)
            plot(int(position), across, colour);
        else
            plot(across, int(position), colour);
    }
    // The gaps of a dotted run are included in the reported area. An empty range, where the run
    // lies wholly outside, reports nothing.
    if (first <= last) {
        const int length = int(last - first + 1);
        markDirty(horizontal ? QRect(int(first), across, length, 1) : QRect(across, int(first), 1, length));
    }
}

void Canvas::Rectangle(int left, int top, int right, int bottom)
{
    if (!target_)
        return;
    const std::optional<Edges> edges = normalisedEdges({left, top, right, bottom});
    if (!edges)
        return;

    // The fill includes the border pixels, and the outline is drawn over it afterwards. The order
    // matters: with a solid brush the gaps of a dotted pen show the brush colour, while with a
    // clear brush they show the old picture.
    if (brush.style == BrushStyle::Solid) {
        const QRect fill = clippedRect(edges->left, edges->top, edges->right, edges->bottom, bitmapRect(target_));
        const Rgb fillColour = rgbFromColorRef(brush.color);
        for (int y = fill.top(); y <= fill.bottom(); ++y)
            for (int x = fill.left(); x <= fill.right(); ++x)
                plot(x, y, fillColour);
        markDirty(fill);
    }

    // The outline is one path, each pixel once, so a dotted pen alternates
    // evenly all the way round.
    const Rgb colour = rgbFromColorRef(pen.color);
    const bool dotted = pen.style == PenStyle::Dot;
    // outlineRuns is given corner pixels that belong to the outline, so the exclusive right and
    // bottom edges are reduced by one. Edges 2, 2, 6, 5 fill 4 x 3 pixels and have their outline
    // between (2, 2) and (5, 4).
    for (const OutlineRun& run : outlineRuns({edges->left, edges->top}, {edges->right - 1, edges->bottom - 1}))
        drawRun(run, colour, dotted);
}

QRect Canvas::outlineArea(int left, int top, int right, int bottom) const
{
    // Uses the same normalised edges and clipping as Rectangle, so the answer matches what it
    // would touch. A change to one has to be made in the other.
    const std::optional<Edges> edges = normalisedEdges({left, top, right, bottom});
    if (!edges)
        return {};
    return clippedRect(edges->left, edges->top, edges->right, edges->bottom, bitmapRect(target_));
}

void Canvas::setFont(const LogFont& font)
{
    font_ = font;
    // Drops the cached QFont; without this, measuring and drawing would go on using the previous
    // font.
    qfont_.reset();
}

void Canvas::setFontName(const QString& faceName)
{
    if (faceName.isEmpty())
        return;
    font_.faceName = faceName;
    qfont_.reset();
}

// Builds the QFont on first use after a font change and keeps it, which is why the member is
// mutable. The returned reference must not be held across setFont or setFontName, as both discard
// the cached object.
const QFont& Canvas::qfont() const
{
    if (!qfont_)
        qfont_ = fontFor(font_);
    return *qfont_;
}

// This is how far the pen position moves, not how wide the ink is: italic or overhanging glyphs
// may extend past it, which textCoverageArea allows for.
int Canvas::TextWidth(const QString& text) const
{
    return QFontMetrics(qfont()).horizontalAdvance(text);
}

int Canvas::TextHeight() const
{
    const QFontMetrics metrics(qfont());
    return metrics.ascent() + metrics.descent();
}

namespace {

// A negative reach counts as zero, so an effect can only enlarge the area and never cut into the
// glyphs.
QMargins nonNegative(const QMargins& reach)
{
    return {std::max(0, reach.left()), std::max(0, reach.top()), std::max(0, reach.right()),
            std::max(0, reach.bottom())};
}

}  // namespace

// Measures without rendering: the union of character cell and ink box, widened by 2 pixels and by
// the reach, then cut to what matters for the picture. textCoverage takes its image size from
// here, so both agree on the area.
QRect Canvas::textCoverageArea(int x, int y, const QString& text, const QMargins& reach) const
{
    if (!target_ || text.isEmpty())
        return {};
    const QMargins grow = nonNegative(reach);
    const QFontMetrics metrics(qfont());
    const long long baseline = (long long)y + metrics.ascent();

    // Glyphs can reach beyond their advance (italics, overhangs): take the ink
    // box too, with a margin for antialiasing.
    const QRect ink = metrics.boundingRect(text);
    // The ink box is relative to the text origin on the baseline, so ink.left() is negative for a
    // glyph that leans out to the left. With x = 10, ink.left() = -1 and a left reach of 3, the
    // area starts at 10 - 1 - 2 - 3 = 4.
    const long long inkLeft = (long long)x + std::min(0, ink.left()) - 2 - grow.left();
    const long long inkTop = std::min<long long>(y, baseline + ink.top()) - 2 - grow.top();
    const long long inkRight =
        (long long)x + std::max(metrics.horizontalAdvance(text), ink.right() + 1) + 2 + grow.right();
    const long long inkBottom = std::max<long long>((long long)y + metrics.ascent() + metrics.descent(),
                                                    baseline + ink.bottom() + 1) + 2 + grow.bottom();
    // Glyphs left of the picture reach into it by the right-hand reach, and so on.
    const QRect reachable = bitmapRect(target_).adjusted(-grow.right(), -grow.bottom(), grow.left(), grow.top());
    const QRect area = clippedRect(inkLeft, inkTop, inkRight, inkBottom, reachable);
    // The widened limit may let through an area lying wholly beside the picture; that one shows
    // nothing and is dropped.
    if (area.isEmpty() || !area.intersects(bitmapRect(target_)))
        return {};
    return area;
}

Canvas::Coverage Canvas::textCoverage(int x, int y, const QString& text, const QMargins& reach) const
{
    const QRect area = textCoverageArea(x, y, text, reach);
    if (area.isEmpty())
        return {};
    const QFont& font = qfont();
    const long long baseline = (long long)y + QFontMetrics(font).ascent();
    Coverage coverage{QImage(area.size(), QImage::Format_Alpha8), area};
    // A new QImage has undefined contents, so it has to be cleared before glyphs are drawn over
    // it.
    coverage.alpha.fill(0);
    QPainter painter(&coverage.alpha);
    painter.setFont(font);
    // An Alpha8 image stores no colour, only opacity. The opaque pen therefore makes fully covered
    // pixels 255; the real text colour is applied later by the layer.
    painter.setPen(QColor(0, 0, 0, 255));
    // drawText takes the baseline, not the top of the cell, and the position is relative to the
    // image, whose top-left pixel is area.topLeft().
    painter.drawText(QPointF(double((long long)x - area.left()), double(baseline - area.top())), text);
    return coverage;
}

namespace {

// Weighted mean of two channel values, rounded to nearest by the 127. A cover of 0 gives exactly
// bottom and 255 exactly top. For top 200, bottom 100 and a = 128: (25600 + 12700 + 127) / 255 =
// 150. planLayers stores parts of this formula, so the rounding must stay the same there.
int mix(int top, int bottom, int a)
{
    return (top * a + bottom * (255 - a) + 127) / 255;
}

Rgb blend(Rgb top, Rgb under, int a)
{
    return makeRgb(mix(redOf(top), redOf(under), a), mix(greenOf(top), greenOf(under), a),
                   mix(blueOf(top), blueOf(under), a));
}

// One row of `Count` layers in a 24- or 32-bit picture (`Bytes` per pixel),
// read and written in place. Each pixel takes its colour as the layers
// blended in turn over it, the first lowest; a fully covering layer hides
// everything below, so the blending starts from the topmost such. `read` may
// still be the shared pixels after `write` took the row for itself: each
// pixel is read before it is written.
template <std::size_t Count, int Bytes, typename Write>
void paintDirectRow(const std::array<const uchar*, Count>& alphaRows, const std::array<Rgb, Count>& colours,
                    int width, const std::uint8_t* read, const Write& write)
{
    std::uint8_t* line = nullptr;
    for (int column = 0; column < width; ++column) {
        // Big captions leave much of their area to the picture: skip eight
        // pixels at a time that no layer touches.
        if (column + 8 <= width) {
            // The cover bytes of all layers are combined with OR, so zero means that none of the
            // eight pixels is touched. memcpy allows reading from an address that is not aligned
            // to eight bytes. The loop's own increment adds the eighth step to the 7 below.
            std::uint64_t any = 0;
            for (const uchar* alphaRow : alphaRows) {
                std::uint64_t eight;
                std::memcpy(&eight, alphaRow + column, sizeof eight);
                any |= eight;
            }
            if (any == 0) {
                column += 7;
                continue;
            }
        }
        // first ends up one above the topmost layer with cover 255, or 0 if there is none. Covers
        // 255, 255, 40 from lowest to highest give first = 2: the colour starts as that of layer 1
        // and only layer 2 is blended over it.
        std::size_t first = Count;
        while (first > 0 && alphaRows[first - 1][column] != 255)
            --first;
        Rgb colour = 0;
        bool painted = false;
        if (first > 0) {
            colour = colours[first - 1];
            painted = true;
        }
        for (std::size_t i = first; i < Count; ++i) {
            const int a = alphaRows[i][column];
            if (a == 0)
                continue;
            // Only a partly covered pixel needs what lies below it.
            if (!painted) {
                const std::uint8_t* p = read + std::size_t(column) * Bytes;
                colour = makeRgb(p[2], p[1], p[0]);
                painted = true;
            }
            colour = blend(colours[i], colour, a);
        }
        if (!painted)
            continue;
        // write is called at most once per row, and not at all for a row where nothing is painted.
        if (!line)
            line = write();
        std::uint8_t* bytes = line + std::size_t(column) * Bytes;
        bytes[0] = std::uint8_t(blueOf(colour));
        bytes[1] = std::uint8_t(greenOf(colour));
        bytes[2] = std::uint8_t(redOf(colour));
        // The fourth byte of a 32-bit pixel carries no colour and is set to zero for every pixel
        // written.
        if constexpr (Bytes == 4)
            bytes[3] = 0;
    }
}

template <std::size_t Count>
bool paintDirect(Bitmap& target, const QRect& area, const QRect& inside, std::span<const Canvas::Layer> layers)
{
    // Only the two formats with whole B, G, R bytes are handled, and only exactly Count layers. In
    // any other case false is returned before anything is changed, so the caller can try the next
    // variant.
    const int bytes = target.format() == PixelFormat::Bgr24 ? 3 : target.format() == PixelFormat::Bgrx32 ? 4 : 0;
    if (bytes == 0 || layers.size() != Count)
        return false;
    std::array<Rgb, Count> colours;
    for (std::size_t i = 0; i < Count; ++i)
        colours[i] = rgbFromColorRef(layers[i].colour);
    std::array<const uchar*, Count> alphaRows;
    const std::size_t offset = std::size_t(inside.left()) * std::size_t(bytes);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (std::size_t i = 0; i < Count; ++i)
            alphaRows[i] = layers[i].alpha->constScanLine(y - area.top()) + (inside.left() - area.left());
        // Taken for writing at the first pixel painted: a picture that shares
        // its pixels keeps sharing them while nothing is painted.
        const auto write = [&] { return target.row(y) + offset; };
        // The const overload reads without claiming the pixels for writing. The pointer is fetched
        // anew for each row, because painting an earlier row may have given the picture memory of
        // its own.
        const std::uint8_t* read = std::as_const(target).row(y) + offset;
        if (bytes == 3)
            paintDirectRow<Count, 3>(alphaRows, colours, inside.width(), read, write);
        else
            paintDirectRow<Count, 4>(alphaRows, colours, inside.width(), read, write);
    }
    return true;
}

}  // namespace

// Each layer's alpha image must be at least as large as area, with its first pixel at area's
// top-left corner. Covers are looked up relative to area, not to the clipped part, so cutting at
// the left or top edge does not shift the mask.
void Canvas::paintLayers(const QRect& area, std::span<const Layer> layers)
{
    if (!target_)
        return;
    const QRect inside = area.intersected(bitmapRect(target_));
    if (inside.isEmpty())
        return;
    // The caption's one to three layers in 24 or 32 bits, the usual case, in place.
    if (paintDirect<1>(*target_, area, inside, layers) || paintDirect<2>(*target_, area, inside, layers)
        || paintDirect<3>(*target_, area, inside, layers)) {
        markDirty(inside);
        return;
    }
    // Reached by other pixel formats and by other numbers of layers. Colours are blended at full
    // RGB precision and written once per pixel, so an indexed picture is not rounded to its
    // palette after each layer.
    std::vector<Rgb> colours;
    for (const Layer& layer : layers)
        colours.push_back(rgbFromColorRef(layer.colour));
    std::vector<const uchar*> alphaRows(layers.size());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            alphaRows[i] = layers[i].alpha->constScanLine(y - area.top()) + (inside.left() - area.left());
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int column = x - inside.left();
            // Stays empty while no layer touches the pixel, in which case the picture is not
            // written. A cover of 255 simply replaces what was collected so far, as nothing below
            // it can show.
            std::optional<Rgb> colour;
            for (std::size_t i = 0; i < layers.size(); ++i) {
                const int a = alphaRows[i][column];
                if (a == 0)
                    continue;
                const Rgb top = colours[i];
                if (a == 255) {
                    colour = top;
                    continue;
                }
                // Only a partly covered pixel needs what lies below it.
                colour = blend(top, colour ? *colour : target_->pixel(x, y), a);
            }
            if (colour)
                plot(x, y, *colour);
        }
    }
    markDirty(inside);
}

// Classifies every pixel by how much of its result is known without the picture. Positions are
// relative to the layers' top-left corner, so one plan can be painted at any place; it has to be
// made again when a mask or colour changes. One layer with covers 0, 255, 255, 90, 90, 0 gives a
// Fixed run at 1 and a Single run at 3, each 2 long.
Canvas::LayerPlan Canvas::planLayers(const QSize& size, std::span<const Layer> layers)
{
    using Kind = LayerPlan::Kind;
    LayerPlan plan;
    std::vector<Rgb> colours;
    for (const Layer& layer : layers)
        colours.push_back(rgbFromColorRef(layer.colour));
    std::vector<const uchar*> alphaRows(layers.size());
    for (int y = 0; y < size.height(); ++y) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            alphaRows[i] = layers[i].alpha->constScanLine(y);
        // Starting each row without a run keeps runs from continuing across a row end.
        LayerPlan::Run* run = nullptr;
        for (int x = 0; x < size.width(); ++x) {
            // The topmost fully covering layer hides everything below it.
            std::size_t first = layers.size();
            while (first > 0 && alphaRows[first - 1][x] != 255)
                --first;
            // Counts the partial layers above the topmost covering one. lower keeps the first of
            // them and touched the last, so with exactly two they are the lower and the upper
            // layer.
            int touching = 0;
            std::size_t touched = 0;
            std::size_t lower = 0;
            for (std::size_t i = first; i < layers.size(); ++i)
                if (alphaRows[i][x] != 0) {
                    if (touching == 0)
                        lower = i;
                    ++touching;
                    touched = i;
                }
            // An untouched pixel belongs to no run and ends the current one, so a run has no holes
            // and can be painted without checking for them.
            if (first == 0 && touching == 0) {
                run = nullptr;
                continue;
            }
            const Kind kind = first > 0       ? Kind::Fixed
                              : touching == 1 ? Kind::Single
                              : touching == 2 ? Kind::Double
                                              : Kind::Blend;
            if (!run || run->kind != kind) {
                // The run remembers where its values begin. All vectors of one kind grow by three
                // entries per pixel, so a single index serves them all. Blend stores no values and
                // leaves it at 0.
                const std::size_t start = kind == Kind::Fixed    ? plan.fixedColours.size()
                                          : kind == Kind::Single ? plan.singleTerms.size()
                                          : kind == Kind::Double ? plan.lowerTerms.size()
                                                                 : 0;
                plan.runs.push_back({y, x, 0, kind, start});
                // push_back may move the runs in memory, so the pointer is taken again after each
                // insertion.
                run = &plan.runs.back();
            }
            ++run->length;
            if (kind == Kind::Fixed) {
                Rgb colour = colours[first - 1];
                for (std::size_t i = first; i < layers.size(); ++i)
                    if (const int a = alphaRows[i][x]; a != 0)
                        colour = blend(colours[i], colour, a);
                plan.fixedColours.push_back(std::uint8_t(blueOf(colour)));
                plan.fixedColours.push_back(std::uint8_t(greenOf(colour)));
                plan.fixedColours.push_back(std::uint8_t(redOf(colour)));
            } else if (kind == Kind::Single) {
                const int a = alphaRows[touched][x];
                const Rgb colour = colours[touched];
                // The channels go in B, G, R order to match the bytes of a 24-bit picture. Here a
                // is 1 to 254, so a term is at most 255 * 254 + 127 = 64897 and fits in 16 bits.
                // Channel 200 with a = 128 stores 25727 and 127; over a byte of 100 that gives
                // (25727 + 12700) / 255 = 150, the same as mix().
                for (const int channel : {blueOf(colour), greenOf(colour), redOf(colour)}) {
                    plan.singleTerms.push_back(std::uint16_t(channel * a + 127));
                    plan.singleWeights.push_back(std::uint8_t(255 - a));
                }
            } else if (kind == Kind::Double) {
                const int a = alphaRows[lower][x];
                const int b = alphaRows[touched][x];
                const Rgb below = colours[lower];
                const Rgb above = colours[touched];
                // The shifts must yield blue, green and red in this order, since the terms are
                // applied to consecutive picture bytes.
                for (int shift : {0, 8, 16}) {
                    plan.lowerTerms.push_back(std::uint16_t(int((below >> shift) & 0xFF) * a + 127));
                    plan.lowerWeights.push_back(std::uint8_t(255 - a));
                    plan.upperTerms.push_back(std::uint16_t(int((above >> shift) & 0xFF) * b + 127));
                    plan.upperWeights.push_back(std::uint8_t(255 - b));
                }
            }
        }
    }
    return plan;
}

// Painted again at every step of a drag: worth the wider vectors where the
// processor has them (the blending divides by 255 in 32-bit lanes).
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void Canvas::paintPlanned(const QRect& area, const LayerPlan& plan, std::span<const Layer> layers)
{
    using Kind = LayerPlan::Kind;
    // The layers must be the ones the plan was made from, with unchanged masks and colours: some
    // runs use stored values, others read the masks again, and the two have to agree.
    if (!target_)
        return;
    const QRect inside = area.intersected(bitmapRect(target_));
    if (inside.isEmpty())
        return;
    std::vector<Rgb> colours;
    for (const Layer& layer : layers)
        colours.push_back(rgbFromColorRef(layer.colour));
    // Zero stands for a format that is not written in place; its pixels go through pixel() and
    // plot().
    const int bytes =
        target_->format() == PixelFormat::Bgr24 ? 3 : target_->format() == PixelFormat::Bgrx32 ? 4 : 0;
    const auto put = [&](std::uint8_t* line, int x, Rgb colour) {
        std::uint8_t* p = line + std::size_t(x) * std::size_t(bytes);
        p[0] = std::uint8_t(blueOf(colour));
        p[1] = std::uint8_t(greenOf(colour));
        p[2] = std::uint8_t(redOf(colour));
        if (bytes == 4)
            p[3] = 0;
    };
    std::vector<const uchar*> alphaRows(layers.size());
    for (const LayerPlan::Run& run : plan.runs) {
        const int y = area.top() + run.row;
        // Both ends are inclusive picture columns, clipped to the visible part.
        const int from = std::max(area.left() + run.start, inside.left());
        const int to = std::min(area.left() + run.start + run.length - 1, inside.right());
        if (y < inside.top() || y > inside.bottom() || from > to)
            continue;
        // The number of stored entries to pass over for pixels cut off on the left. With
        // area.left() = -4 and a run at 2 of length 10, the run covers columns -2 to 7, from is 0
        // and skipped is (0 + 4 - 2) * 3 = 6.
        const std::size_t skipped = std::size_t(from - area.left() - run.start) * 3;
        if (run.kind == Kind::Fixed) {
            const std::uint8_t* fixed = plan.fixedColours.data() + run.first + skipped;
            if (bytes == 3) {
                std::memcpy(target_->row(y) + std::size_t(from) * 3, fixed, std::size_t(to - from + 1) * 3);
            } else {
                std::uint8_t* line = bytes ? target_->row(y) : nullptr;
                for (int x = from; x <= to; ++x, fixed += 3) {
                    const Rgb colour = makeRgb(fixed[2], fixed[1], fixed[0]);
                    if (line)
                        put(line, x, colour);
                    else
                        plot(x, y, colour);
                }
            }
            continue;
        }
        if (run.kind == Kind::Single && bytes == 3) {
            // mix() byte by byte, its terms taken from the plan: a loop the compiler vectorises.
            std::uint8_t* p = target_->row(y) + std::size_t(from) * 3;
            const std::uint16_t* terms = plan.singleTerms.data() + run.first + skipped;
            const std::uint8_t* weights = plan.singleWeights.data() + run.first + skipped;
            const std::size_t count = std::size_t(to - from + 1) * 3;
            // The terms already contain the rounding 127, and the quotient cannot exceed 255, so
            // narrowing to a byte loses nothing.
            for (std::size_t k = 0; k < count; ++k)
                p[k] = std::uint8_t((unsigned(terms[k]) + unsigned(p[k]) * weights[k]) / 255u);
            continue;
        }
        if (run.kind == Kind::Double && bytes == 3) {
            std::uint8_t* p = target_->row(y) + std::size_t(from) * 3;
            const std::size_t at = run.first + skipped;
            const std::uint16_t* lowerTerms = plan.lowerTerms.data() + at;
            const std::uint8_t* lowerWeights = plan.lowerWeights.data() + at;
            const std::uint16_t* upperTerms = plan.upperTerms.data() + at;
            const std::uint8_t* upperWeights = plan.upperWeights.data() + at;
            const std::size_t count = std::size_t(to - from + 1) * 3;
            for (std::size_t k = 0; k < count; ++k) {
                // The lower layer is divided and rounded before the upper one is applied, just as
                // two calls of mix() would do. Merging both into one division could change results
                // by one and break the match with paintLayers.
                const unsigned below = (unsigned(lowerTerms[k]) + unsigned(p[k]) * lowerWeights[k]) / 255u;
                p[k] = std::uint8_t((unsigned(upperTerms[k]) + below * upperWeights[k]) / 255u);
            }
            continue;
        }
        // No layer covers these fully: blended over the picture, the first layer lowest.
        for (std::size_t i = 0; i < layers.size(); ++i)
            alphaRows[i] = layers[i].alpha->constScanLine(run.row) - area.left();
        std::uint8_t* line = bytes ? target_->row(y) : nullptr;
        if (bytes == 3) {
            // The same arithmetic on the three bytes in place.
            std::uint8_t* p = line + std::size_t(from) * 3;
            for (int x = from; x <= to; ++x, p += 3) {
                int b = p[0], g = p[1], r = p[2];
                for (std::size_t i = 0; i < layers.size(); ++i) {
                    const int a = alphaRows[i][x];
                    if (a == 0)
                        continue;
                    b = mix(blueOf(colours[i]), b, a);
                    g = mix(greenOf(colours[i]), g, a);
                    r = mix(redOf(colours[i]), r, a);
                }
                p[0] = std::uint8_t(b);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(r);
            }
            continue;
        }
        for (int x = from; x <= to; ++x) {
            Rgb colour = 0;
            // The picture is read only when the first touching layer is found. Every pixel of a
            // planned run has at least one, so the initial colour 0 is never what gets written.
            bool painted = false;
            for (std::size_t i = 0; i < layers.size(); ++i) {
                const int a = alphaRows[i][x];
                if (a == 0)
                    continue;
                if (!painted) {
                    if (line) {
                        const std::uint8_t* p = line + std::size_t(x) * std::size_t(bytes);
                        colour = makeRgb(p[2], p[1], p[0]);
                    } else {
                        colour = target_->pixel(x, y);
                    }
                    painted = true;
                }
                colour = blend(colours[i], colour, a);
            }
            if (line)
                put(line, x, colour);
            else
                plot(x, y, colour);
        }
    }
    // Reports the whole visible area once, including pixels that no run covers.
    markDirty(inside);
}

// The text is handled as a single layer, so it takes the same blending path as captions with
// effects. A null alpha image means that nothing would show, and neither the picture nor the dirty
// area changes.
void Canvas::TextOut(int x, int y, const QString& text)
{
    // Render the coverage once, then put the text colour into the picture in
    // its own pixel format (nearest palette entry for indexed pictures).
    const Coverage coverage = textCoverage(x, y, text);
    if (coverage.alpha.isNull())
        return;
    // The layer only points to the mask, so coverage has to stay alive until paintLayers returns.
    const Layer textLayer{&coverage.alpha, textColor_};
    paintLayers(coverage.area, std::span(&textLayer, 1));
}

}  // namespace platform
