/*
 * Renders a zoomed window area of a picture into an image. scalePicture() works out, for each
 * axis, which picture pixels a window pixel shows, then hands both span lists to shrink(), which
 * averages the block of pixels under each window pixel, or to enlarge(), which copies the first
 * pixel of each span. Both write through QRgb pointers, so `out` must have 32-bit pixels and room
 * for the area at `at`.
 */
#include "platform/picture_scaling.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The picture pixels [first, last) that window pixel w shows along one axis.
struct Span {
    int first = 0;
    int last = 0;
};

// A span ends where the next window pixel's begins, so shrinking neither skips nor repeats pixels
// inside the picture: if w = 0, 1 and 2 map to 0, 2 and 5, the spans are [0, 2) and [2, 5).
std::vector<Span> spans(int from, int count, view::Zoom zoom, int pictureSize)
{
    std::vector<Span> result(std::size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        const std::int64_t w = std::int64_t(from) + i;
        const std::int64_t first = view::toPicture(w, zoom);
        // When enlarging, w and w + 1 can map to the same picture pixel; first + 1 keeps the span
        // from being empty.
        const std::int64_t last = std::max(view::toPicture(w + 1, zoom), first + 1);
        // A window pixel past the picture repeats the edge pixel: with pictureSize 100, [105, 106)
        // becomes [99, 100). pictureSize must be at least 1 for the clamp limits to be in order,
        // which scalePicture() ensures by returning early.
        result[std::size_t(i)] = {int(std::clamp<std::int64_t>(first, 0, pictureSize - 1)),
                                  int(std::clamp<std::int64_t>(last, 1, pictureSize))};
    }
    return result;
}

// Adds picture row y into every window column's sums (r, g, b): the
// columns' shares lie side by side, so the row is read once.
template <int kBytes>
void addRowDirect(const std::uint8_t* line, const std::vector<Span>& columns, std::uint32_t* sums)
{
    for (const Span& share : columns) {
        std::uint32_t r = 0, g = 0, b = 0;
        const std::uint8_t* p = line + kBytes * std::size_t(share.first);
        for (int x = share.first; x < share.last; ++x, p += kBytes) {
            // The bytes lie blue, green, red; a fourth byte, where there is one, is stepped over.
            r += p[2];
            g += p[1];
            b += p[0];
        }
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
        sums += 3;
    }
}

void addRow(const Bitmap& picture, int y, const std::vector<Span>& columns, std::uint32_t* sums)
{
    switch (picture.format()) {
    case PixelFormat::Bgr24: addRowDirect<3>(picture.row(y), columns, sums); return;
    case PixelFormat::Bgrx32: addRowDirect<4>(picture.row(y), columns, sums); return;
    default: break;
    }
    // Other formats are read through pixel(), one call for each pixel, into the same sums.
    for (const Span& share : columns) {
        for (int x = share.first; x < share.last; ++x) {
            const Rgb colour = picture.pixel(x, y);
            sums[0] += std::uint32_t(redOf(colour));
            sums[1] += std::uint32_t(greenOf(colour));
            sums[2] += std::uint32_t(blueOf(colour));
        }
        sums += 3;
    }
}

void enlarge(const Bitmap& picture, const std::vector<Span>& columns, const std::vector<Span>& rows, QImage& out,
             QPoint at)
{
    for (std::size_t j = 0; j < rows.size(); ++j) {
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(at.y() + int(j))) + at.x();
        const int y = rows[j].first;
        const std::uint8_t* line = picture.row(y);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int x = columns[i].first;
            if (picture.format() == PixelFormat::Bgr24) {
                const std::uint8_t* p = line + 3 * std::size_t(x);
                target[i] = qRgb(p[2], p[1], p[0]);
            } else {
                // Fills the alpha byte, as qRgb() does in the branch above.
                target[i] = 0xFF000000u | picture.pixel(x, y);
            }
        }
    }
}

void shrink(const Bitmap& picture, const std::vector<Span>& columns, const std::vector<Span>& rows, QImage& out,
            QPoint at)
{
    // 32 bits hold the sum of a block of up to about 16.8 million pixels at 255 each.
    std::vector<std::uint32_t> sums(3 * columns.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // One buffer serves all output rows, so it has to start each at zero.
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = rows[j].first; y < rows[j].last; ++y)
            addRow(picture, y, columns, sums.data());
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(at.y() + int(j))) + at.x();
        const std::uint32_t height = std::uint32_t(rows[j].last - rows[j].first);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Spans hold at least one pixel, so the divisor is never zero.
            const std::uint32_t count = height * std::uint32_t(columns[i].last - columns[i].first);
            const std::uint32_t* sum = &sums[3 * i];
            // Adding count / 2 rounds to nearest: a 2 by 2 block with a red sum of 511 gives 513 /
            // 4 = 128, where plain division gives 127.
            target[i] = qRgb(int((sum[0] + count / 2) / count), int((sum[1] + count / 2) / count),
                             int((sum[2] + count / 2) / count));
        }
    }
}

}  // namespace

void scalePicture(const Bitmap& picture, view::Zoom zoom, const QRect& area, QImage& out, QPoint at)
{
    if (area.isEmpty() || picture.isEmpty())
        return;
    const std::vector<Span> columns = spans(area.left(), area.width(), zoom, picture.width());
    const std::vector<Span> rows = spans(area.top(), area.height(), zoom, picture.height());
    if (zoom.shrinks())
        shrink(picture, columns, rows, out, at);
    else
        enlarge(picture, columns, rows, out, at);
}

}  // namespace platform
