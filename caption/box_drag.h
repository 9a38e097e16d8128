#pragma once

#include "caption/box_geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The arithmetic of dragging the caption box and of resizing it with its
// handles, without any widget.
namespace caption {

// ---- Moving the box ----

// How far a box drag may carry the box, in picture pixels.
struct DragLimits {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const DragLimits&, const DragLimits&) = default;
};

// The limits for a picture of the given size: 3 from the left and top edges,
// 8 from the right and 32 from the bottom.
DragLimits dragLimits(std::int32_t pictureWidth, std::int32_t pictureHeight);

// Only a left press strictly inside the box grabs it: the frame's left and
// top lines are outside, its right and bottom lines inside.
bool pressGrabsBox(const Box& box, bool leftButton, std::int32_t x, std::int32_t y);

// Whether any edge is past its limit.
bool breaksLimit(const Box& box, const DragLimits& limits);

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The pointer held back to the picture's width and height; values left of or
// above the picture stay as they are.
Point pointerWithinPicture(Point pointer, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The box of the given size placed so that its grab point (grab offset from
// its top-left corner) lies under the pointer.
Box boxUnderPointer(Point pointer, Point grab, std::int32_t width, std::int32_t height);

// The correction at the end of a box drag: the first broken limit in the
// order left, top, right, bottom is set to its limit; the opposite edge and
// the other limits stay as they are.
Box correctFirstBrokenLimit(Box box, const DragLimits& limits);

// The box moved by (dx, dy) keeping its size, as far as the limits let a drag
// end without a correction: an edge stops at its limit, and an edge already
// past it does not move further out.
Box nudgeBox(Box box, std::int32_t dx, std::int32_t dy, const DragLimits& limits);

// ---- Resizing with the handles ----

// The centre line that side handle `tag` (0 to 3) keeps the box on, taken
// from where the handle stands at the press; the corners (4 to 7) take none.
std::optional<std::int32_t> handleAnchor(int tag, HandlePlace handle);

// What a resize step measures of the caption.
struct CaptionMeasures {
    // One character's share of a box width; no value for a text without
    // characters.
    std::function<std::optional<std::int32_t>(std::int32_t width)> charSize;
    // The caption's width in the font of the last caption drawn.
    std::function<std::int32_t()> textWidth;
};

// One mouse-move step of handle `tag`: (dx, dy) is how far the pointer has
// gone past the point at which the handle was grabbed. The dragged edge
// follows the pointer; the height follows from the width for the six width
// handles, the width from the text for the top and bottom middles, and the
// side handles re-centre the box on their anchor. When the text has no
// characters a width step keeps the box's height as it is.
Box resizeStep(int tag, Box box, std::int32_t dx, std::int32_t dy, const CaptionMeasures& measures,
               const std::array<std::int32_t, 4>& anchors);

// The right edge fitted to the caption's width (rightEdgeForText), as the end
// of a handle drag, confirming the text and changing the face all do.
Box fitRightEdge(Box box, std::int32_t textWidth);

}  // namespace caption
