#include "core/canvas.h"

#include "core/outline.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

QRect bitmapRect(const Bitmap* bitmap)
{
    return bitmap ? QRect(0, 0, bitmap->width(), bitmap->height()) : QRect();
}

// Rectangle from two corners given as 64-bit values, clipped to `clip`, so
// that coordinates far outside the picture cannot overflow.
QRect clippedRect(long long left, long long top, long long right, long long bottom, const QRect& clip)
{
    const long long l = std::max<long long>(left, clip.left());
    const long long t = std::max<long long>(top, clip.top());
    const long long r = std::min<long long>(right, clip.left() + clip.width());
    const long long b = std::min<long long>(bottom, clip.top() + clip.height());
    if (l >= r || t >= b)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

bool samePaletteFormat(const Bitmap& a, const Bitmap& b)
{
    return a.format() == b.format() && (!isIndexed(a.format()) || a.palette() == b.palette());
}

}  // namespace

void Canvas::markDirty(const QRect& area)
{
    if (area.isEmpty())
        return;
    dirty_ = dirty_.united(area);
    drawn_ = drawn_.united(area);
}

void Canvas::markWholePictureDrawn()
{
    drawn_ = bitmapRect(target_);
}

QRect Canvas::takeDirtyRect()
{
    const QRect result = dirty_;
    dirty_ = QRect();
    return result;
}

void Canvas::Draw(int x, int y, const Bitmap& source)
{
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
    const QRect dest = clippedRect(x, y, (long long)x + source.width(), (long long)y + source.height(), limit);
    if (dest.isEmpty())
        return;

    const int bits = bitsPerPixel(target_->format());
    if (samePaletteFormat(*target_, source) && bits >= 8) {
        const int bytesPerPixel = bits / 8;
        const std::size_t length = std::size_t(dest.width()) * std::size_t(bytesPerPixel);
        for (int row = dest.top(); row <= dest.bottom(); ++row) {
            std::memcpy(target_->row(row) + std::size_t(dest.left()) * std::size_t(bytesPerPixel),
                        source.row(row - y) + std::size_t(dest.left() - x) * std::size_t(bytesPerPixel), length);
        }
    } else if (samePaletteFormat(*target_, source)) {
        for (int row = dest.top(); row <= dest.bottom(); ++row)
            for (int column = dest.left(); column <= dest.right(); ++column)
                target_->setPaletteIndexAt(column, row, source.paletteIndexAt(column - x, row - y));
    } else {
        for (int row = dest.top(); row <= dest.bottom(); ++row)
            for (int column = dest.left(); column <= dest.right(); ++column)
                target_->setPixel(column, row, source.pixel(column - x, row - y));
    }
    markDirty(dest);
}

void Canvas::plot(int x, int y, Rgb colour)
{
    target_->setPixel(x, y, colour);
}

// Draws one piece of an outline, clipped to the picture; a dotted pen draws
// the pixels at even places along the whole outline.
void Canvas::drawRun(const OutlineRun& run, Rgb colour, bool dotted)
{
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
    const long long first = std::max<long long>(0, std::min(start, end));
    const long long last = std::min<long long>(alongLimit - 1, std::max(start, end));
    for (long long position = first; position <= last; ++position) {
        if (dotted && (run.index + std::llabs(position - start)) % 2 != 0)
            continue;
        if (horizontal)
            plot(int(position), across, colour);
        else
            plot(across, int(position), colour);
    }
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
    for (const OutlineRun& run : outlineRuns({edges->left, edges->top}, {edges->right - 1, edges->bottom - 1}))
        drawRun(run, colour, dotted);
}

QRect Canvas::outlineArea(int left, int top, int right, int bottom) const
{
    const std::optional<Edges> edges = normalisedEdges({left, top, right, bottom});
    if (!edges)
        return {};
    return clippedRect(edges->left, edges->top, edges->right, edges->bottom, bitmapRect(target_));
}

void Canvas::setFont(const LogFont& font)
{
    font_ = font;
    qfont_.reset();
}

void Canvas::setFontName(const QString& faceName)
{
    if (faceName.isEmpty())
        return;
    font_.faceName = faceName;
    qfont_.reset();
}

const QFont& Canvas::qfont() const
{
    if (!qfont_)
        qfont_ = fontFor(font_);
    return *qfont_;
}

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

QMargins nonNegative(const QMargins& reach)
{
    return {std::max(0, reach.left()), std::max(0, reach.top()), std::max(0, reach.right()),
            std::max(0, reach.bottom())};
}

}  // namespace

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
    const long long inkLeft = (long long)x + std::min(0, ink.left()) - 2 - grow.left();
    const long long inkTop = std::min<long long>(y, baseline + ink.top()) - 2 - grow.top();
    const long long inkRight =
        (long long)x + std::max(metrics.horizontalAdvance(text), ink.right() + 1) + 2 + grow.right();
    const long long inkBottom = std::max<long long>((long long)y + metrics.ascent() + metrics.descent(),
                                                    baseline + ink.bottom() + 1) + 2 + grow.bottom();
    // Glyphs left of the picture reach into it by the right-hand reach, and so on.
    const QRect reachable = bitmapRect(target_).adjusted(-grow.right(), -grow.bottom(), grow.left(), grow.top());
    const QRect area = clippedRect(inkLeft, inkTop, inkRight, inkBottom, reachable);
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
    coverage.alpha.fill(0);
    QPainter painter(&coverage.alpha);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 255));
    painter.drawText(QPointF(double((long long)x - area.left()), double(baseline - area.top())), text);
    return coverage;
}

void Canvas::paintLayers(const QRect& area, std::span<const Layer> layers)
{
    if (!target_)
        return;
    const QRect inside = area.intersected(bitmapRect(target_));
    if (inside.isEmpty())
        return;
    const auto mix = [](int top, int bottom, int a) { return (top * a + bottom * (255 - a) + 127) / 255; };
    std::vector<Rgb> colours;
    for (const Layer& layer : layers)
        colours.push_back(rgbFromColorRef(layer.colour));
    // 24- and 32-bit pixels are read and written in place; the other formats
    // go through the picture's own conversions.
    const PixelFormat format = target_->format();
    const int direct = format == PixelFormat::Bgr24 ? 3 : format == PixelFormat::Bgrx32 ? 4 : 0;
    std::vector<const uchar*> alphaRows(layers.size());
    const int width = inside.width();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            alphaRows[i] = layers[i].alpha->constScanLine(y - area.top()) + (inside.left() - area.left());
        // Taken for writing at the first pixel painted: a picture that shares
        // its pixels keeps sharing them while nothing is painted.
        std::uint8_t* line = nullptr;
        const auto offset = [&](int column) { return std::size_t(inside.left() + column) * std::size_t(direct); };
        const auto pictureAt = [&](int column) {
            if (!direct)
                return target_->pixel(inside.left() + column, y);
            const std::uint8_t* p = std::as_const(*target_).row(y) + offset(column);
            return makeRgb(p[2], p[1], p[0]);
        };
        for (int column = 0; column < width; ++column) {
            // Big captions leave much of their area to the picture: skip eight
            // pixels at a time that no layer touches.
            if (column + 8 <= width) {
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
                const Rgb under = colour ? *colour : pictureAt(column);
                colour = makeRgb(mix(redOf(top), redOf(under), a), mix(greenOf(top), greenOf(under), a),
                                 mix(blueOf(top), blueOf(under), a));
            }
            if (!colour)
                continue;
            if (direct) {
                if (!line)
                    line = target_->row(y);
                std::uint8_t* bytes = line + offset(column);
                bytes[0] = std::uint8_t(blueOf(*colour));
                bytes[1] = std::uint8_t(greenOf(*colour));
                bytes[2] = std::uint8_t(redOf(*colour));
                if (direct == 4)
                    bytes[3] = 0;
            } else {
                plot(inside.left() + column, y, *colour);
            }
        }
    }
    markDirty(inside);
}

void Canvas::TextOut(int x, int y, const QString& text)
{
    // Render the coverage once, then put the text colour into the picture in
    // its own pixel format (nearest palette entry for indexed pictures).
    const Coverage coverage = textCoverage(x, y, text);
    if (coverage.alpha.isNull())
        return;
    const Layer textLayer{&coverage.alpha, textColor_};
    paintLayers(coverage.area, std::span(&textLayer, 1));
}

}  // namespace platform
