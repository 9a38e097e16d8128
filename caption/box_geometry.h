#pragma once

#include <Qt>
#include <array>
#include <cstdint>
#include <string>

namespace caption {

// The caption box's edges in picture pixels. Nothing keeps left < right or
// top < bottom: every function works on whatever values it gets.
struct Box {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const Box&, const Box&) = default;
};

// The one rule for edge arithmetic: sums and differences of edges are exact
// in 64 bits, and a result beyond the 32-bit range of the edges is held at
// the end of that range. No input overflows, and no edge jumps to the
// opposite side of the picture.
constexpr std::int32_t clamp32(std::int64_t value)
{
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// An edge moved by an offset.
constexpr std::int32_t edgePlus(std::int32_t edge, std::int64_t offset)
{
    return clamp32(std::int64_t(edge) + offset);
}

// The signed distance from `from` to `to`.
constexpr std::int32_t edgeDifference(std::int32_t to, std::int32_t from)
{
    return clamp32(std::int64_t(to) - from);
}

// Signed halving, truncated toward zero (-5 gives -2).
constexpr std::int32_t half(std::int32_t value)
{
    return value / 2;
}

// The box's size, as the 32-bit values the window caches.
constexpr std::int32_t boxWidth(const Box& box)
{
    return edgeDifference(box.right, box.left);
}
constexpr std::int32_t boxHeight(const Box& box)
{
    return edgeDifference(box.bottom, box.top);
}

// The right edge fitted to a caption of the given width: where confirming
// the text, changing the face and ending a handle drag all put it.
constexpr std::int32_t rightEdgeForText(std::int32_t left, std::int32_t textWidth)
{
    return edgePlus(left, textWidth);
}

struct HandlePlace {
    std::int32_t left = 0;
    std::int32_t top = 0;
    friend bool operator==(const HandlePlace&, const HandlePlace&) = default;
};

inline constexpr int kHandleCount = 8;

// Where handle `index` (0..7) stands, in the coordinates of the picture's
// parent, where the picture's top-left pixel is at (1, 1).
HandlePlace handlePlace(int index, const Box& box);
std::array<HandlePlace, kHandleCount> handlePlaces(const Box& box);
Qt::CursorShape handleCursor(int index);

// "Rect Position: (l,t) (r,b)".
std::string rectPositionText(const Box& box);

}  // namespace caption
