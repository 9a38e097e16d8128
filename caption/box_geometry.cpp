/*
 * Places the eight resize handles around a caption box, picks the mouse cursor for each and
 * formats the box's edges as text, all computed from the arguments alone.
 */
#include "caption/box_geometry.h"

#include <cstdio>

namespace caption {

HandlePlace handlePlace(int index, const Box& box)
{
    const std::int32_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    // The middles halve the box's 32-bit size, the same size the window caches.
    const std::int32_t middleRow = edgePlus(t, std::int64_t(half(boxHeight(box))) - 2);
    const std::int32_t middleColumn = edgePlus(l, std::int64_t(half(boxWidth(box))) - 3);
    switch (index) {
    // For a box (10,20)-(110,60) the middle row is 20 + 20 - 2 = 38 and the middle column 10 + 50
    // - 3 = 57, so handle 0 stands at (8,38) and handle 6 at (107,57).
    case 0: return {edgePlus(l, -2), middleRow};
    case 1: return {middleColumn, edgePlus(t, -2)};
    case 2: return {edgePlus(r, -3), middleRow};
    case 3: return {middleColumn, edgePlus(b, -3)};
    case 4: return {edgePlus(l, -2), edgePlus(t, -2)};
    case 5: return {edgePlus(r, -3), edgePlus(t, -2)};
    case 6: return {edgePlus(r, -3), edgePlus(b, -3)};
    case 7: return {edgePlus(l, -2), edgePlus(b, -3)};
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
    // Handles 4 and 6 are the top-left and bottom-right corners, so they share one diagonal; 5 and
    // 7 share the other.
    case 6: return Qt::SizeFDiagCursor;
    case 5:
    case 7: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

std::string rectPositionText(const Box& box)
{
    char text[96];
    // Four 11-character numbers make at most 66 characters, which fits the buffer.
    std::snprintf(text, sizeof text, "Rect Position: (%d,%d) (%d,%d)", box.left, box.top, box.right, box.bottom);
    return text;
}

}  // namespace caption
