/*
 * Converts between window pixels and picture pixels at a fractional zoom, and places the scaled
 * picture and its scroll bars in an area. The one-axis functions work on 64-bit integers and round
 * through floorDiv and ceilDiv; the two-axis functions build on them and narrow to int with
 * clampToInt only when filling Qt types. For a zoom change, scrollKeeping needs the origin from
 * the old layout, and its unbounded result can go to layoutView, which holds it in range. The only
 * state is a constant table of zoom steps.
 */
#include "view/zoom.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace view {

// Cross-multiplying compares without rounding and without needing lowest terms: 2/4 equals 1/2
// because 2 * 2 == 1 * 4. The ordering below relies on both denominators being positive.
bool operator==(const Zoom& a, const Zoom& b)
{
    return a.num * b.den == b.num * a.den;
}

bool operator<(const Zoom& a, const Zoom& b)
{
    return a.num * b.den < b.num * a.den;
}

Zoom makeZoom(std::int64_t num, std::int64_t den)
{
    if (num <= 0 || den <= 0)
        return {};
    const std::int64_t divisor = std::gcd(num, den);
    return {num / divisor, den / divisor};
}

// The ascending order matters: zoomIn takes the first larger step from the front, zoomOut the
// first smaller one from the back.
const std::array<Zoom, 15>& zoomSteps()
{
    static const std::array<Zoom, 15> steps{{
        {1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3},
        {1, 1}, {3, 2}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1},
    }};
    return steps;
}

// `current` need not be a step itself, as after fitZoom: from 2/5 this gives 1/2, and zoomOut
// gives 1/3.
Zoom zoomIn(Zoom current)
{
    for (const Zoom& step : zoomSteps())
        if (current < step)
            return step;
    return current;
}

Zoom zoomOut(Zoom current)
{
    const auto& steps = zoomSteps();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        if (*step < current)
            return *step;
    return current;
}

QString zoomText(Zoom zoom)
{
    const double percent = 100.0 * zoom.value();
    // Small zooms keep a decimal, so that 1/16 and 1/12 read apart from their neighbours.
    if (percent < 10.0 && std::abs(percent - std::round(percent)) > 1e-9)
        return QString::number(percent, 'f', 1) + QLatin1Char('%');
    return QString::number(std::llround(percent)) + QLatin1Char('%');
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Integer division truncates towards zero, so a negative inexact quotient is one too high: -7
    // / 2 gives -3, corrected to -4.
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return -floorDiv(-a, b);
}

std::int64_t toPicture(std::int64_t w, Zoom zoom)
{
    return floorDiv(w * zoom.den, zoom.num);
}

std::int64_t windowEdge(std::int64_t p, Zoom zoom)
{
    return ceilDiv(p * zoom.num, zoom.den);
}

// At zoom 3, picture pixel 1 has edges 3 and 6, giving window pixel 4. At 1/2 its edges are both
// 1, and the -1 moves the result back to window pixel 0, which covers picture pixels 0 and 1.
std::int64_t windowPixel(std::int64_t p, Zoom zoom)
{
    return floorDiv(windowEdge(p, zoom) + windowEdge(p + 1, zoom) - 1, 2);
}

namespace {

int clampToInt(std::int64_t value)
{
    // Far enough outside any window to be out of sight, far from overflowing.
    constexpr std::int64_t kLimit = 1 << 28;
    return int(std::clamp<std::int64_t>(value, -kLimit, kLimit));
}

}  // namespace

QPoint toPicture(QPoint window, Zoom zoom)
{
    return {clampToInt(toPicture(window.x(), zoom)), clampToInt(toPicture(window.y(), zoom))};
}

QRect windowRectCovering(const QRect& picture, Zoom zoom)
{
    if (picture.isEmpty())
        return {};
    // Rounding down keeps a window pixel that is only partly covered: at 1/2, picture pixel 1
    // starts inside window pixel 0, whereas windowEdge would give 1.
    const std::int64_t left = floorDiv(std::int64_t(picture.left()) * zoom.num, zoom.den);
    const std::int64_t top = floorDiv(std::int64_t(picture.top()) * zoom.num, zoom.den);
    const std::int64_t right = windowEdge(std::int64_t(picture.left()) + picture.width(), zoom);
    const std::int64_t bottom = windowEdge(std::int64_t(picture.top()) + picture.height(), zoom);
    return QRect(QPoint(clampToInt(left), clampToInt(top)), QPoint(clampToInt(right - 1), clampToInt(bottom - 1)));
}

QRect pictureRectUnder(const QRect& window, Zoom zoom)
{
    if (window.isEmpty())
        return {};
    const auto span = [&zoom](std::int64_t first, std::int64_t count) {
        const std::int64_t from = toPicture(first, zoom);
        // When enlarged, both ends can fall in the same picture pixel: at zoom 3, window pixel 0
        // alone gives 0 and 0, so the second term makes the end 1.
        const std::int64_t to = std::max(toPicture(first + count, zoom), toPicture(first + count - 1, zoom) + 1);
        return std::pair{from, to};
    };
    const auto [left, right] = span(window.left(), window.width());
    const auto [top, bottom] = span(window.top(), window.height());
    return QRect(QPoint(clampToInt(left), clampToInt(top)), QPoint(clampToInt(right - 1), clampToInt(bottom - 1)));
}

QSize scaledSize(QSize picture, Zoom zoom)
{
    if (picture.isEmpty())
        return {0, 0};
    return {clampToInt(std::max<std::int64_t>(1, windowEdge(picture.width(), zoom))),
            clampToInt(std::max<std::int64_t>(1, windowEdge(picture.height(), zoom)))};
}

// The smaller ratio wins: 400x300 in 200x200 compares 1/2 with 2/3 and gives 1/2. Being exact, it
// makes scaledSize no larger than the area, so layoutView adds no bars.
Zoom fitZoom(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    Zoom fit = makeZoom(area.width(), picture.width());
    const Zoom byHeight = makeZoom(area.height(), picture.height());
    if (byHeight < fit)
        fit = byHeight;
    return Zoom{1, 1} < fit ? Zoom{1, 1} : fit;
}

Layout layoutView(QSize picture, Zoom zoom, const QRect& area, int barExtent, QPoint scroll)
{
    Layout layout;
    layout.scaled = scaledSize(picture, zoom);
    bool horizontal = layout.scaled.width() > area.width();
    bool vertical = layout.scaled.height() > area.height();
    // One bar takes room from the other direction and may call for the other bar.
    if (horizontal && !vertical)
        vertical = layout.scaled.height() > area.height() - barExtent;
    // No third check is needed: if the first one added the vertical bar, the horizontal bar was
    // already on. With a 100x100 area and bars of 10, a 120x95 picture gets both, since 95 exceeds
    // 90.
    if (vertical && !horizontal)
        horizontal = layout.scaled.width() > area.width() - barExtent;
    layout.horizontalBar = horizontal;
    layout.verticalBar = vertical;
    layout.viewport = QRect(area.topLeft(), QSize(std::max(0, area.width() - (vertical ? barExtent : 0)),
                                                  std::max(0, area.height() - (horizontal ? barExtent : 0))));
    layout.maxScroll = QPoint(std::max(0, layout.scaled.width() - layout.viewport.width()),
                              std::max(0, layout.scaled.height() - layout.viewport.height()));
    layout.scroll = QPoint(horizontal ? std::clamp(scroll.x(), 0, layout.maxScroll.x()) : 0,
                           vertical ? std::clamp(scroll.y(), 0, layout.maxScroll.y()) : 0);
    layout.origin = QPoint(horizontal ? layout.viewport.left() - layout.scroll.x()
                                      : layout.viewport.left() + (layout.viewport.width() - layout.scaled.width()) / 2,
                           vertical ? layout.viewport.top() - layout.scroll.y()
                                    : layout.viewport.top() + (layout.viewport.height() - layout.scaled.height()) / 2);
    return layout;
}

QPoint scrollKeeping(QPoint anchor, QPoint origin, Zoom from, Zoom to, QPoint viewportTopLeft)
{
    // The middle of the anchor's window pixel, in picture units scaled to the
    // new zoom: 2 (a - o) + 1 halves, times to/from.
    const auto keep = [&](int a, int o, int topLeft) {
        // Going from 1 to 2 with anchor 10 and origin and top left at 0, this gives 21 * 2 / 2 =
        // 21 and a scroll of 11. The anchor is then 21 pixels into the scaled picture, still on
        // picture pixel 10.
        const std::int64_t scaled = floorDiv((2 * (std::int64_t(a) - o) + 1) * to.num * from.den, 2 * to.den * from.num);
        // The new origin puts that point back under the anchor.
        return clampToInt(std::int64_t(topLeft) - (std::int64_t(a) - scaled));
    };
    return {keep(anchor.x(), origin.x(), viewportTopLeft.x()), keep(anchor.y(), origin.y(), viewportTopLeft.y())};
}

}  // namespace view
