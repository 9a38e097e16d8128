#include "styles/caption_style_place.h"

#include "caption/box_drag.h"

#include <algorithm>
#include <cmath>

namespace styles {

namespace {

// 0, 1 or 2: the nearest of the picture's start, middle and end to the point.
int nearestOf(double point, std::int32_t size)
{
    return point * 4 < size ? 0 : point * 4 <= 3.0 * size ? 1 : 2;
}

// The box's point that matches the anchor's column (0 left, 1 middle, 2
// right) along one axis, and the anchor's own point on the picture.
double boxPoint(int column, std::int32_t low, std::int32_t high)
{
    return column == 0 ? double(low) : column == 1 ? (double(low) + double(high)) / 2 : double(high);
}
double anchorPoint(int column, std::int32_t size)
{
    return column == 0 ? 0.0 : column == 1 ? size / 2.0 : double(size);
}

// The low edge of a box of `length` whose point in `column` stands at `point`.
std::int32_t lowEdge(int column, double point, std::int32_t length)
{
    const double low = column == 0 ? point : column == 1 ? point - length / 2.0 : point - length;
    return caption::clamp32(std::llround(std::clamp(low, double(INT32_MIN), double(INT32_MAX))));
}

}  // namespace

std::optional<Placement> takePlacement(const caption::Box& box, std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    const int column = nearestOf((double(box.left) + box.right) / 2, pictureWidth);
    const int row = nearestOf((double(box.top) + box.bottom) / 2, pictureHeight);
    Placement placement;
    placement.height = double(caption::boxHeight(box)) / pictureHeight;
    placement.anchor = Anchor(row * 3 + column);
    placement.offsetX = (boxPoint(column, box.left, box.right) - anchorPoint(column, pictureWidth)) / pictureWidth;
    placement.offsetY = (boxPoint(row, box.top, box.bottom) - anchorPoint(row, pictureHeight)) / pictureHeight;
    return placement;
}

std::int32_t placedHeight(const Placement& placement, std::int32_t pictureHeight)
{
    const double height = std::clamp(placement.height * pictureHeight, 1.0, double(INT32_MAX));
    return std::max<std::int32_t>(1, std::int32_t(std::llround(height)));
}

caption::Box placeBox(const Placement& placement, std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                      std::int32_t pictureHeight)
{
    const int index = std::clamp(int(placement.anchor), 0, kAnchorCount - 1);
    const int column = index % 3;
    const int row = index / 3;
    // The anchor's point moved by the offset, rounded once: a box taken from
    // this picture comes back on the very same pixels.
    const double x = anchorPoint(column, pictureWidth) + placement.offsetX * pictureWidth;
    const double y = anchorPoint(row, pictureHeight) + placement.offsetY * pictureHeight;
    caption::Box box;
    box.left = lowEdge(column, x, width);
    box.top = lowEdge(row, y, height);
    box.right = caption::edgePlus(box.left, width);
    box.bottom = caption::edgePlus(box.top, height);
    return box;
}

caption::Box placeTextBox(const Placement& placement, std::int32_t pictureWidth, std::int32_t pictureHeight,
                          const std::function<std::int32_t(std::int32_t height)>& textWidthAt)
{
    const std::int32_t height = placedHeight(placement, pictureHeight);
    const caption::Box box = placeBox(placement, textWidthAt(height), height, pictureWidth, pictureHeight);
    return caption::fitRightEdge(box, textWidthAt(caption::boxHeight(box)));
}

}  // namespace styles
