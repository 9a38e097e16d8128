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

// Edge arithmetic is done in 64 bits and stored back modulo 2^32, as 32-bit
// edges would wrap, so that no input can overflow.
constexpr std::int32_t wrap32(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Signed halving, truncated toward zero (-5 gives -2).
constexpr std::int32_t half(std::int64_t value)
{
    return static_cast<std::int32_t>(value / 2);
}

// The edges' differences, as signed 32-bit values.
constexpr std::int32_t boxWidth(const Box& box)
{
    return wrap32(std::int64_t(box.right) - box.left);
}
constexpr std::int32_t boxHeight(const Box& box)
{
    return wrap32(std::int64_t(box.bottom) - box.top);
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
