#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>

// The arithmetic of showing a picture scaled inside the picture panel: zoom
// steps, the mapping between window and picture pixels, the zoom that fits a
// picture into an area, and where the scaled picture stands in it. No widget.
namespace view {

// Window pixels per picture pixel, as the fraction num / den (both positive).
// Kept as a fraction so that the mapping is exact: floating point would put
// some window pixels on the wrong picture pixel at 1/3 or 2/3.
struct Zoom {
    std::int64_t num = 1;
    std::int64_t den = 1;

    double value() const { return double(num) / double(den); }
    bool isOne() const { return num == den; }
    // Whether window pixels are fewer than picture pixels.
    bool shrinks() const { return num < den; }
};

bool operator==(const Zoom& a, const Zoom& b);
bool operator<(const Zoom& a, const Zoom& b);
inline bool operator!=(const Zoom& a, const Zoom& b) { return !(a == b); }
inline bool operator>(const Zoom& a, const Zoom& b) { return b < a; }

// The fraction in lowest terms; a zero or negative part gives 1.
Zoom makeZoom(std::int64_t num, std::int64_t den);

// The zoom steps of the zoom commands, smallest first: 1/16 to 8.
const std::array<Zoom, 15>& zoomSteps();
// The next step above (below) `current`; `current` itself at the last step.
Zoom zoomIn(Zoom current);
Zoom zoomOut(Zoom current);

// The zoom as the status line shows it: "25%", "6.3%", "800%".
QString zoomText(Zoom zoom);

// ---- One axis. Window positions count from the scaled picture's first pixel. ----

// floor(a / b) for b > 0, also for negative a.
std::int64_t floorDiv(std::int64_t a, std::int64_t b);
// ceil(a / b) for b > 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b);

// The picture pixel under window pixel w: floor(w / zoom).
std::int64_t toPicture(std::int64_t w, Zoom zoom);
// The first window pixel whose picture pixel is p or beyond: ceil(p * zoom).
// The window pixels of picture pixel p are [windowEdge(p), windowEdge(p + 1)).
std::int64_t windowEdge(std::int64_t p, Zoom zoom);
// The window pixel in the middle of picture pixel p; when the picture is
// shrunk, the window pixel that shows p. What stands on a picture pixel
// (the frame's lines, the handles' centres) stands on this window pixel.
std::int64_t windowPixel(std::int64_t p, Zoom zoom);

// ---- Both axes ----

QPoint toPicture(QPoint window, Zoom zoom);
// The window pixels that show anything of the picture pixels in `picture`.
QRect windowRectCovering(const QRect& picture, Zoom zoom);
// The picture pixels shown by the window pixels in `window`.
QRect pictureRectUnder(const QRect& window, Zoom zoom);
// The size of the whole picture scaled; at least one pixel a side.
QSize scaledSize(QSize picture, Zoom zoom);

// The largest zoom at which all of `picture` fits into `area`, never above 1.
Zoom fitZoom(QSize picture, QSize area);

// Where the scaled picture stands in the picture panel.
struct Layout {
    bool horizontalBar = false;
    bool verticalBar = false;
    QRect viewport;   // the part of the area that shows the picture, without the scroll bars
    QSize scaled;     // the scaled picture's size
    QPoint origin;    // where the scaled picture's first pixel lies, in the area's coordinates
    QPoint scroll;    // the scroll bars' values, within their ranges
    QPoint maxScroll; // the scroll bars' maxima (0 without a bar)
};

// Scroll bars (`barExtent` thick, at the right and bottom) only where the
// scaled picture is larger than the area; along an axis without a bar the
// picture stands in the middle, along one with a bar it is scrolled by
// `scroll` (held within the range).
Layout layoutView(QSize picture, Zoom zoom, const QRect& area, int barExtent, QPoint scroll);

// The scroll values that keep the picture point under window point `anchor`
// (area coordinates) in place when the zoom changes from `from` to `to`;
// `origin` is where the scaled picture stood before. Not held within range.
QPoint scrollKeeping(QPoint anchor, QPoint origin, Zoom from, Zoom to, QPoint viewportTopLeft);

// ---- The view the user chose ----

enum class ViewMode {
    ActualSize,  // one picture pixel per window pixel, from the top-left corner, cut off at the panel
    Fit,         // the whole picture, shrunk to the panel when larger
    Zoomed,      // one of the zoom steps, with scroll bars where needed
};

struct ViewState {
    ViewMode mode = ViewMode::ActualSize;
    Zoom zoom;
    QPoint scroll;
};

}  // namespace view
