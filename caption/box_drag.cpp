/*
 * Works out where the caption box goes when it is dragged, nudged or resized, as arithmetic on
 * values with no state kept between calls. For a drag, pressGrabsBox decides whether the press
 * counts, boxUnderPointer places the box and correctFirstBrokenLimit settles it at the end. For a
 * resize, handleAnchor supplies a centre line at the press and resizeStep uses it on the later
 * moves.
 */
#include "caption/box_drag.h"

#include <algorithm>

namespace caption {

DragLimits dragLimits(std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    // An 800 x 600 picture gives the limits 3, 3, 792 and 568. In a very small picture the right
    // or bottom limit can fall below the left or top one.
    return {3, 3, edgeDifference(pictureWidth, 8), edgeDifference(pictureHeight, 32)};
}

bool pressGrabsBox(const Box& box, bool leftButton, std::int32_t x, std::int32_t y)
{
    return leftButton && box.left < x && x < box.right && box.top < y && y < box.bottom;
}

bool breaksLimit(const Box& box, const DragLimits& limits)
{
    return box.left < limits.left || box.top < limits.top || box.right > limits.right || box.bottom > limits.bottom;
}

Point pointerWithinPicture(Point pointer, std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    if (pointer.x > pictureWidth)
        pointer.x = pictureWidth;
    if (pointer.y > pictureHeight)
        pointer.y = pictureHeight;
    return pointer;
}

Box boxUnderPointer(Point pointer, Point grab, std::int32_t width, std::int32_t height)
{
    const std::int32_t left = edgeDifference(pointer.x, grab.x);
    const std::int32_t top = edgeDifference(pointer.y, grab.y);
    return {left, top, edgePlus(left, width), edgePlus(top, height)};
}

Box correctFirstBrokenLimit(Box box, const DragLimits& limits)
{
    // The else chain mends one edge per call: with limits of 3, a box at left 1 and top 1 comes
    // back at left 3 and top 1, so breaksLimit can still be true for the result. The corrected
    // edge moves alone, which changes the box's size.
    if (box.left < limits.left)
        box.left = limits.left;
    else if (box.top < limits.top)
        box.top = limits.top;
    else if (box.right > limits.right)
        box.right = limits.right;
    else if (box.bottom > limits.bottom)
        box.bottom = limits.bottom;
    return box;
}

namespace {

// How far one pair of edges may move by `step` before the near one reaches its limit.
std::int64_t allowedStep(std::int64_t low, std::int64_t high, std::int64_t step, std::int64_t lowLimit,
                         std::int64_t highLimit)
{
    // With the near edge at 10 and its limit at 3, a step of -20 is cut to -7. With the edge
    // already at 1, the inner min gives 0, so an outward step does nothing and the box is not
    // pushed back in.
    if (step < 0)
        return std::max(step, std::min<std::int64_t>(0, lowLimit - low));
    return std::min(step, std::max<std::int64_t>(0, highLimit - high));
}

}  // namespace

Box nudgeBox(Box box, std::int32_t dx, std::int32_t dy, const DragLimits& limits)
{
    const std::int64_t x = allowedStep(box.left, box.right, dx, limits.left, limits.right);
    const std::int64_t y = allowedStep(box.top, box.bottom, dy, limits.top, limits.bottom);
    return {std::int32_t(box.left + x), std::int32_t(box.top + y), std::int32_t(box.right + x),
            std::int32_t(box.bottom + y)};
}

std::optional<std::int32_t> handleAnchor(int tag, HandlePlace handle)
{
    switch (tag) {
    case 0:
    case 2: return edgePlus(handle.top, 3);
    case 1:
    case 3: return edgeDifference(handle.left, 3);
    default: return std::nullopt;
    }
}

namespace {

// The height of a width step: one character's share of the new width.
std::optional<std::int32_t> heightForWidth(const Box& box, const CaptionMeasures& measures)
{
    return measures.charSize(boxWidth(box));
}

}  // namespace

Box resizeStep(int tag, Box box, std::int32_t dx, std::int32_t dy, const CaptionMeasures& measures,
               const std::array<std::int32_t, 4>& anchors)
{
    switch (tag) {
    case 0:
    case 2: {
        std::int32_t& edge = tag == 0 ? box.left : box.right;
        // The edge moves first because heightForWidth measures the box as it stands now.
        edge = edgePlus(edge, dx);
        if (const auto cs = heightForWidth(box, measures)) {
            box.bottom = edgePlus(box.top, *cs);
            box.top = edgeDifference(anchors[std::size_t(tag)], half(*cs));
        }
        break;
    }
    case 1:
    case 3: {
        std::int32_t& edge = tag == 1 ? box.top : box.bottom;
        edge = edgePlus(edge, dy);
        const std::int32_t tw = measures.textWidth();
        box.right = edgePlus(box.left, tw);
        box.left = edgeDifference(anchors[std::size_t(tag)], half(tw));
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        // Corners follow dx alone, since the height comes from the width. Tags 4 and 5 hold the
        // bottom edge and move the top; 6 and 7 do the reverse.
        std::int32_t& edge = (tag == 4 || tag == 7) ? box.left : box.right;
        edge = edgePlus(edge, dx);
        if (const auto cs = heightForWidth(box, measures)) {
            if (tag == 4 || tag == 5)
                box.top = edgeDifference(box.bottom, *cs);
            else
                box.bottom = edgePlus(box.top, *cs);
        }
        break;
    }
    default: break;
    }
    return box;
}

Box fitRightEdge(Box box, std::int32_t textWidth)
{
    box.right = rightEdgeForText(box.left, textWidth);
    return box;
}

}  // namespace caption
