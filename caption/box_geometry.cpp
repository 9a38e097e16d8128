#include "caption/box_geometry.h"

#include <cstdio>

namespace caption {

HandlePlace handlePlace(int index, const Box& box)
{
    const std::int64_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    const std::int64_t middleRow = t + half(b - t) - 2;
    const std::int64_t middleColumn = l + half(r - l) - 3;
    switch (index) {
    case 0: return {wrap32(l - 2), wrap32(middleRow)};
    case 1: return {wrap32(middleColumn), wrap32(t - 2)};
    case 2: return {wrap32(r - 3), wrap32(middleRow)};
    case 3: return {wrap32(middleColumn), wrap32(b - 3)};
    case 4: return {wrap32(l - 2), wrap32(t - 2)};
    case 5: return {wrap32(r - 3), wrap32(t - 2)};
    case 6: return {wrap32(r - 3), wrap32(b - 3)};
    case 7: return {wrap32(l - 2), wrap32(b - 3)};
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
