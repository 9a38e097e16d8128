#include "render/caption_style.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace render {

namespace {

// Glyph pixels at least half covered are the inside the distances count from;
// the glyph's true edge runs about half a pixel beyond their centres.
constexpr int kInsideAlpha = 128;

// Squared distances to the nearest inside pixel along each row, given the
// squared distances to it along each column (`columnSquared`): the lower
// envelope of parabolas, in time linear in the row's length whatever the radius.
void rowDistances(const std::vector<std::int64_t>& columnSquared, std::vector<std::int64_t>& result,
                  std::vector<int>& apexes, std::vector<double>& bounds)
{
    const int n = int(columnSquared.size());
    const auto intersection = [&](int q, int p) {
        return double((columnSquared[std::size_t(q)] + std::int64_t(q) * q)
                      - (columnSquared[std::size_t(p)] + std::int64_t(p) * p))
               / double(2 * q - 2 * p);
    };
    int k = 0;
    apexes[0] = 0;
    bounds[0] = -std::numeric_limits<double>::infinity();
    bounds[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < n; ++q) {
        double s = intersection(q, apexes[std::size_t(k)]);
        while (s <= bounds[std::size_t(k)]) {
            --k;
            s = intersection(q, apexes[std::size_t(k)]);
        }
        ++k;
        apexes[std::size_t(k)] = q;
        bounds[std::size_t(k)] = s;
        bounds[std::size_t(k) + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (bounds[std::size_t(k) + 1] < q)
            ++k;
        const std::int64_t dx = q - apexes[std::size_t(k)];
        result[std::size_t(q)] = dx * dx + columnSquared[std::size_t(apexes[std::size_t(k)])];
    }
}

// A box blur of `radius` along each row, with nothing beyond the image's edge.
void blurRows(QImage& image, int radius)
{
    const int width = image.width();
    const int window = 2 * radius + 1;
    std::vector<int> line(static_cast<std::size_t>(width));
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        std::copy(row, row + width, line.begin());
        int sum = 0;
        for (int x = 0; x < std::min(radius, width); ++x)
            sum += line[std::size_t(x)];
        for (int x = 0; x < width; ++x) {
            if (x + radius < width)
                sum += line[std::size_t(x + radius)];
            if (x - radius - 1 >= 0)
                sum -= line[std::size_t(x - radius - 1)];
            row[x] = uchar((sum + window / 2) / window);
        }
    }
}

QImage transposed(const QImage& image)
{
    QImage result(image.height(), image.width(), QImage::Format_Alpha8);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            result.scanLine(x)[y] = row[x];
    }
    return result;
}

}  // namespace

StyleGeometry styleGeometry(int captionHeight)
{
    // A negative height draws an inverted box at its size; 64 bits for the
    // magnitude of the lowest 32-bit value.
    const std::int64_t magnitude = std::llabs(std::int64_t(captionHeight));
    const int width = int(std::clamp<std::int64_t>((magnitude + 6) / 12, 1, kMaxOutlineWidth));
    return {width, width, width / 2};
}

int styleReach(const CaptionStyle& style, const StyleGeometry& geometry)
{
    // The outline's rim reaches one pixel past its width; the shadow follows
    // the outlined caption when both are on.
    const int outline = style.outline ? geometry.outlineWidth + 1 : 0;
    const int shadow = style.shadow ? geometry.shadowOffset + geometry.shadowBlur : 0;
    return outline + shadow;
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
    const std::int64_t farSquared = std::int64_t(far) * far;

    // Vertical distance to the nearest inside pixel: down the rows, then up.
    std::vector<std::uint16_t> vertical(static_cast<std::size_t>(width) * std::size_t(height));
    std::vector<int> run(static_cast<std::size_t>(width), far);
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            run[std::size_t(x)] = row[x] >= kInsideAlpha ? 0 : std::min(run[std::size_t(x)] + 1, far);
            vertical[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint16_t(run[std::size_t(x)]);
        }
    }
    std::fill(run.begin(), run.end(), far);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* row = source.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            run[std::size_t(x)] = row[x] >= kInsideAlpha ? 0 : std::min(run[std::size_t(x)] + 1, far);
            std::uint16_t& cell = vertical[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            cell = std::min<std::uint16_t>(cell, std::uint16_t(run[std::size_t(x)]));
        }
    }

    // Coverage by squared distance: full within the radius of the glyph's
    // edge, fading over one more pixel.
    std::vector<uchar> alphaBySquared(static_cast<std::size_t>(farSquared));
    for (std::int64_t d2 = 0; d2 < farSquared; ++d2) {
        const double covered = std::clamp(double(radius) + 1.0 - std::sqrt(double(d2)), 0.0, 1.0);
        alphaBySquared[std::size_t(d2)] = uchar(std::lround(covered * 255.0));
    }

    std::vector<std::int64_t> columnSquared(static_cast<std::size_t>(width));
    std::vector<std::int64_t> squared(static_cast<std::size_t>(width));
    std::vector<int> apexes(static_cast<std::size_t>(width) + 1);
    std::vector<double> bounds(static_cast<std::size_t>(width) + 2);
    for (int y = 0; y < height; ++y) {
        const uchar* glyphRow = source.constScanLine(y);
        uchar* outRow = result.scanLine(y);
        const std::uint16_t* verticalRow = vertical.data() + std::size_t(y) * std::size_t(width);
        // Rows with nothing near keep only the glyphs' own faint pixels.
        if (std::all_of(verticalRow, verticalRow + width, [far](std::uint16_t d) { return d >= far; })) {
            std::copy(glyphRow, glyphRow + width, outRow);
            continue;
        }
        for (int x = 0; x < width; ++x)
            columnSquared[std::size_t(x)] = std::int64_t(verticalRow[x]) * verticalRow[x];
        rowDistances(columnSquared, squared, apexes, bounds);
        for (int x = 0; x < width; ++x) {
            const std::int64_t d2 = squared[std::size_t(x)];
            const uchar ring = d2 < farSquared ? alphaBySquared[std::size_t(d2)] : 0;
            outRow[x] = std::max(ring, glyphRow[x]);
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
    result.fill(0);
    const int width = source.width();
    const int height = source.height();
    offset = std::max(0, offset);
    for (int y = offset; y < height; ++y) {
        if (offset >= width)
            break;
        const uchar* from = source.constScanLine(y - offset);
        std::copy(from, from + (width - offset), result.scanLine(y) + offset);
    }
    if (blur > 0) {
        blurRows(result, blur);
        QImage columns = transposed(result);
        blurRows(columns, blur);
        result = transposed(columns);
    }
    return result;
}

void drawStyledText(platform::Canvas& canvas, int x, int y, const QString& text, const CaptionStyle& style,
                    int captionHeight)
{
    if (style.plain()) {
        canvas.TextOut(x, y, text);
        return;
    }
    const StyleGeometry geometry = styleGeometry(captionHeight);
    const platform::Canvas::Coverage glyphs = canvas.textCoverage(x, y, text, styleReach(style, geometry));
    if (glyphs.alpha.isNull())
        return;

    QImage outline;
    QImage shadow;
    std::vector<platform::Canvas::Layer> layers;
    if (style.outline)
        outline = outlineMask(glyphs.alpha, geometry.outlineWidth);
    if (style.shadow) {
        shadow = shadowMask(style.outline ? outline : glyphs.alpha, geometry.shadowOffset, geometry.shadowBlur);
        layers.push_back({&shadow, style.colour});
    }
    if (style.outline)
        layers.push_back({&outline, style.colour});
    layers.push_back({&glyphs.alpha, canvas.textColor()});
    canvas.paintLayers(glyphs.area, layers);
}

}  // namespace render
