#include "render/caption_style.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace render {

namespace {

// Glyph pixels at least half covered are the inside the distances count from;
// the glyph's true edge runs about half a pixel beyond their centres.
constexpr int kInsideAlpha = 128;

// Squared distances to the nearest inside pixel along each row, given the
// squared distances to it along each column (`columnSquared`), capped at
// `farSquared`: the lower envelope of the parabolas of the columns that have
// an inside pixel within reach, in time linear in the row's length whatever
// the radius. The envelope's bounds are kept as fractions and compared by
// cross-multiplying (no division, exact).
struct Envelope {
    std::vector<int> apexes;
    std::vector<std::int64_t> boundNumerators;    // bound k: where parabola k starts to be lowest
    std::vector<std::int64_t> boundDenominators;  // always positive
};

void rowDistances(const std::vector<std::int32_t>& columnSquared, std::vector<std::int32_t>& result,
                  std::int32_t farSquared, Envelope& envelope)
{
    const int n = int(columnSquared.size());
    std::vector<int>& apexes = envelope.apexes;
    std::vector<std::int64_t>& numerators = envelope.boundNumerators;
    std::vector<std::int64_t>& denominators = envelope.boundDenominators;
    const auto height = [&](int q) { return std::int64_t(columnSquared[std::size_t(q)]) + std::int64_t(q) * q; };
    int count = 0;
    for (int q = 0; q < n; ++q) {
        if (columnSquared[std::size_t(q)] >= farSquared)
            continue;
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        while (count > 0) {
            const int p = apexes[std::size_t(count) - 1];
            numerator = height(q) - height(p);
            denominator = 2 * std::int64_t(q - p);
            // The new parabola hides the last one when they cross before its bound.
            if (count > 1
                && numerator * denominators[std::size_t(count) - 1]
                       <= numerators[std::size_t(count) - 1] * denominator) {
                --count;
                continue;
            }
            break;
        }
        apexes[std::size_t(count)] = q;
        numerators[std::size_t(count)] = numerator;
        denominators[std::size_t(count)] = denominator;
        ++count;
    }
    if (count == 0) {
        std::fill(result.begin(), result.end(), farSquared);
        return;
    }
    int k = 0;
    for (int q = 0; q < n; ++q) {
        while (k + 1 < count && numerators[std::size_t(k) + 1] < std::int64_t(q) * denominators[std::size_t(k) + 1])
            ++k;
        const std::int64_t dx = q - apexes[std::size_t(k)];
        const std::int64_t d2 = dx * dx + columnSquared[std::size_t(apexes[std::size_t(k)])];
        result[std::size_t(q)] = std::int32_t(std::min<std::int64_t>(d2, farSquared));
    }
}

// The same for a small cap: the nearest inside pixel of a row lies within
// `far` columns, so a few passes of minima suffice, plain loops over 16-bit
// numbers that the compiler turns into vector code.
void nearRowDistances(const std::vector<std::int16_t>& columnSquared, std::vector<std::int16_t>& result, int far)
{
    const int n = int(columnSquared.size());
    std::fill(result.begin(), result.end(), std::int16_t(far * far));
    for (int dx = -(far - 1); dx <= far - 1; ++dx) {
        const auto across = std::int16_t(dx * dx);
        const int first = std::max(0, -dx);
        const int last = std::min(n, n - dx);
        std::int16_t* out = result.data();
        const std::int16_t* in = columnSquared.data();
        for (int x = first; x < last; ++x)
            out[x] = std::min(out[x], std::int16_t(across + in[x + dx]));
    }
}

// Below this cap the passes of minima are quicker than the lower envelope
// (and their squares fit 16 bits).
constexpr int kNearCap = 28;

}  // namespace

StyleGeometry styleGeometry(int captionHeight)
{
    // A negative height draws an inverted box at its size; 64 bits for the
    // magnitude of the lowest 32-bit value.
    const std::int64_t magnitude = std::llabs(std::int64_t(captionHeight));
    const int width = int(std::clamp<std::int64_t>((magnitude + 6) / 12, 1, kMaxOutlineWidth));
    return {width, width, width / 2};
}

QMargins styleReach(const CaptionStyle& style, const StyleGeometry& geometry)
{
    // The outline's rim reaches one pixel past its width; the shadow follows
    // the outlined caption when both are on, and its softening never reaches
    // back past the caption (the blur is at most the offset).
    const int outline = style.outline ? geometry.outlineWidth + 1 : 0;
    const int shadow = style.shadow ? geometry.shadowOffset + std::min(geometry.shadowBlur, geometry.shadowOffset) : 0;
    return {outline, outline, outline + shadow, outline + shadow};
}

QImage outlineMask(const QImage& glyphs, int radius)
{
    const QImage source = glyphs.convertToFormat(QImage::Format_Alpha8);
    const int width = source.width();
    const int height = source.height();
    QImage result(source.size(), QImage::Format_Alpha8);
    if (source.isNull())
        return result;
    radius = std::clamp(radius, 0, kMaxOutlineWidth);

    // Distances from `far` on add nothing to the outline, so they are kept
    // capped there: small numbers whatever the picture.
    const int far = radius + 2;
    const std::int32_t farSquared = far * far;
    const std::size_t columns = static_cast<std::size_t>(width);

    // Coverage by squared distance: full within the radius of the glyph's
    // edge, fading over one more pixel.
    std::vector<uchar> alphaBySquared(static_cast<std::size_t>(farSquared) + 1, 0);
    for (std::int32_t d2 = 0; d2 < farSquared; ++d2) {
        const double covered = std::clamp(double(radius) + 1.0 - std::sqrt(double(d2)), 0.0, 1.0);
        alphaBySquared[std::size_t(d2)] = uchar(std::lround(covered * 255.0));
    }

    // Vertical distance to the nearest inside pixel: down the rows first...
    // Every cell is written by the first sweep: no need to clear it first.
    // One byte each: the cap is at most kMaxOutlineWidth + 2.
    const std::unique_ptr<std::uint8_t[]> vertical(new std::uint8_t[columns * std::size_t(height)]);
    std::vector<std::uint8_t> run(columns, std::uint8_t(far));
    const auto step = [far](std::uint8_t& distance, uchar alpha) {
        distance = alpha >= kInsideAlpha ? std::uint8_t(0) : std::min(std::uint8_t(distance + 1), std::uint8_t(far));
    };
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.constScanLine(y);
        std::uint8_t* down = vertical.get() + std::size_t(y) * columns;
        for (std::size_t x = 0; x < columns; ++x) {
            step(run[x], row[x]);
            down[x] = run[x];
        }
    }

    // ...then up, finishing each row's distances along the row on the way.
    std::vector<std::int16_t> nearSquared(far <= kNearCap ? columns : 0);
    std::vector<std::int16_t> nearResult(nearSquared.size());
    std::vector<std::int32_t> columnSquared(far <= kNearCap ? 0 : columns);
    std::vector<std::int32_t> squared(columnSquared.size());
    Envelope envelope{std::vector<int>(columnSquared.size()), std::vector<std::int64_t>(columnSquared.size()),
                      std::vector<std::int64_t>(columnSquared.size())};
    std::fill(run.begin(), run.end(), std::uint8_t(far));
    for (int y = height - 1; y >= 0; --y) {
        const uchar* glyphRow = source.constScanLine(y);
        uchar* outRow = result.scanLine(y);
        std::uint8_t* distances = vertical.get() + std::size_t(y) * columns;
        std::uint8_t nearest = std::uint8_t(far);
        for (std::size_t x = 0; x < columns; ++x) {
            step(run[x], glyphRow[x]);
            distances[x] = std::min(distances[x], run[x]);
            nearest = std::min(nearest, distances[x]);
        }
        // Rows with nothing near keep only the glyphs' own faint pixels.
        if (nearest >= far) {
            std::copy(glyphRow, glyphRow + width, outRow);
            continue;
        }
        if (far <= kNearCap) {
            for (std::size_t x = 0; x < columns; ++x)
                nearSquared[x] = std::int16_t(distances[x] * distances[x]);
            nearRowDistances(nearSquared, nearResult, far);
            for (std::size_t x = 0; x < columns; ++x)
                outRow[x] = std::max(alphaBySquared[std::size_t(nearResult[x])], glyphRow[x]);
        } else {
            for (std::size_t x = 0; x < columns; ++x)
                columnSquared[x] = std::int32_t(distances[x]) * distances[x];
            rowDistances(columnSquared, squared, farSquared, envelope);
            for (std::size_t x = 0; x < columns; ++x)
                outRow[x] = std::max(alphaBySquared[std::size_t(squared[x])], glyphRow[x]);
        }
    }
    return result;
}

QImage shadowMask(const QImage& silhouette, int offset, int blur)
{
    const QImage source = silhouette.convertToFormat(QImage::Format_Alpha8);
    QImage result(source.size(), QImage::Format_Alpha8);
    if (source.isNull())
        return result;
    const int width = source.width();
    const int height = source.height();
    offset = std::max(0, offset);
    blur = std::clamp(blur, 0, kMaxOutlineWidth);
    if (offset >= width || offset >= height || blur == 0)
        result.fill(0);
    if (offset >= width || offset >= height)
        return result;

    // The silhouette moved right and down.
    if (blur == 0) {
        for (int y = offset; y < height; ++y) {
            const uchar* from = source.constScanLine(y - offset);
            std::copy(from, from + (width - offset), result.scanLine(y) + offset);
        }
        return result;
    }

    // Box sums along the rows of the moved silhouette, from running totals,
    // kept for the rows that the column sums still need...
    const std::size_t columns = static_cast<std::size_t>(width);
    const std::size_t window = 2 * std::size_t(blur) + 1;
    std::vector<std::int32_t> rowSums(columns * window, 0);
    std::vector<std::int32_t> totals(columns + window, 0);
    const auto sumsOfRow = [&](int y) { return rowSums.data() + std::size_t(y % int(window)) * columns; };
    const auto sumRow = [&](int y) {
        std::int32_t* sums = sumsOfRow(y);
        if (y < offset) {
            std::fill(sums, sums + columns, 0);
            return;
        }
        const uchar* from = source.constScanLine(y - offset);
        // totals[i] sums the moved row's columns before i - blur.
        std::int32_t total = 0;
        for (std::size_t i = 0; i < totals.size(); ++i) {
            totals[i] = total;
            const long long column = (long long)i - blur;
            if (column >= offset && column < width)
                total += from[column - offset];
        }
        for (std::size_t x = 0; x < columns; ++x)
            sums[x] = totals[x + window] - totals[x];
    };

    // ...then down the columns, with one division at the end.
    const float scale = 1.0f / float(window * window);
    std::vector<std::int32_t> sums(columns, 0);
    const auto addRow = [&](int y, std::int32_t sign) {
        if (y < 0 || y >= height)
            return;
        if (sign > 0)
            sumRow(y);
        const std::int32_t* row = sumsOfRow(y);
        for (std::size_t x = 0; x < columns; ++x)
            sums[x] += sign * row[x];
    };
    for (int y = -blur; y < blur; ++y)
        addRow(y, 1);
    for (int y = 0; y < height; ++y) {
        addRow(y + blur, 1);
        uchar* out = result.scanLine(y);
        for (std::size_t x = 0; x < columns; ++x)
            out[x] = uchar(std::min(255, int(float(sums[x]) * scale + 0.5f)));
        addRow(y - blur, -1);
    }
    return result;
}

CaptionLayers renderCaptionLayers(const platform::Canvas& canvas, int x, int y, const QString& text,
                                  const CaptionStyle& style, int captionHeight)
{
    const StyleGeometry geometry = styleGeometry(captionHeight);
    platform::Canvas::Coverage glyphs = canvas.textCoverage(x, y, text, styleReach(style, geometry));
    if (glyphs.alpha.isNull())
        return {};
    CaptionLayers layers{glyphs.area, std::move(glyphs.alpha), {}, {}};
    if (style.outline)
        layers.outline = outlineMask(layers.glyphs, geometry.outlineWidth);
    if (style.shadow)
        layers.shadow =
            shadowMask(style.outline ? layers.outline : layers.glyphs, geometry.shadowOffset, geometry.shadowBlur);
    return layers;
}

std::vector<platform::Canvas::Layer> paintedLayers(const CaptionLayers& layers, platform::ColorRef textColour,
                                                   platform::ColorRef styleColour)
{
    std::vector<platform::Canvas::Layer> painted;
    if (layers.glyphs.isNull())
        return painted;
    if (!layers.shadow.isNull())
        painted.push_back({&layers.shadow, styleColour});
    if (!layers.outline.isNull())
        painted.push_back({&layers.outline, styleColour});
    painted.push_back({&layers.glyphs, textColour});
    return painted;
}

void paintCaptionLayers(platform::Canvas& canvas, const CaptionLayers& layers, const QRect& area,
                        platform::ColorRef styleColour, const platform::Canvas::LayerPlan* plan)
{
    if (layers.glyphs.isNull())
        return;
    const std::vector<platform::Canvas::Layer> painted = paintedLayers(layers, canvas.textColor(), styleColour);
    if (plan)
        canvas.paintPlanned(area, *plan, painted);
    else
        canvas.paintLayers(area, painted);
}

platform::LogFont captionFont(const QString& face, int height)
{
    platform::LogFont font;
    font.height = height;
    font.weight = platform::kNormalWeight;
    font.charSet = platform::kDefaultCharset;
    font.faceName = face;
    return font;
}

void drawStyledText(platform::Canvas& canvas, int x, int y, const QString& text, const CaptionStyle& style,
                    int captionHeight)
{
    // A plain style renders the glyphs alone, as TextOut does, and paints them the same way.
    const CaptionLayers layers = renderCaptionLayers(canvas, x, y, text, style, captionHeight);
    paintCaptionLayers(canvas, layers, layers.area, style.colour);
}

}  // namespace render
