#include "caption/box_geometry.h"

#include <cstdio>

namespace caption {

namespace {
// Arithmetic in 64 bits, stored back modulo 2^32, so no input can overflow.
constexpr std::int32_t wrap(std::int64_t value)
{
    return static_cast<std::int32_t>(value);
}
}  // namespace

HandlePlace handlePlace(int index, const Box& box)
{
    const std::int64_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    const std::int64_t middleRow = t + half(b - t) - 2;
    const std::int64_t middleColumn = l + half(r - l) - 3;
    switch (index) {
    case 0: return {wrap(l - 2), wrap(middleRow)};
    case 1: return {wrap(middleColumn), wrap(t - 2)};
    case 2: return {wrap(r - 3), wrap(middleRow)};
    case 3: return {wrap(middleColumn), wrap(b - 3)};
    case 4: return {wrap(l - 2), wrap(t - 2)};
    case 5: return {wrap(r - 3), wrap(t - 2)};
    case 6: return {wrap(r - 3), wrap(b - 3)};
    case 7: return {wrap(l - 2), wrap(b - 3)};
    default: return {};
    }
}

std::array<HandlePlace, kHandleCount> handlePlaces(const Box& box)
{
    std::array<HandlePlace, kHandleCount> places{};
    for (int i = 0; i < kHandleCount; ++i)
        places[std::size_t(i)] = handlePlace(i, box);
    return places;
}

Qt::CursorShape handleCursor(int index)
{
    switch (index) {
    case 0:
    case 2: return Qt::SizeHorCursor;
    case 1:
    case 3: return Qt::SizeVerCursor;
    case 4:
    case 6: return Qt::SizeFDiagCursor;
    case 5:
    case 7: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

std::string rectPositionText(const Box& box)
{
    char text[96];
    std::snprintf(text, sizeof text, "Rect Position: (%d,%d) (%d,%d)", box.left, box.top, box.right, box.bottom);
    return text;
}

}  // namespace caption
