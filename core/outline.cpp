/*
 * Orders a rectangle's edges and splits a one-pixel outline into straight runs. The two use
 * different conventions: Edges leave out right and bottom, while outlineRuns includes its last
 * point.
 */
#include "core/outline.h"

#include <cstdlib>
#include <utility>

namespace platform {

std::optional<Edges> normalisedEdges(const Edges& edges)
{
    Edges ordered = edges;
    if (ordered.left > ordered.right)
        std::swap(ordered.left, ordered.right);
    if (ordered.top > ordered.bottom)
        std::swap(ordered.top, ordered.bottom);
    if (ordered.left == ordered.right || ordered.top == ordered.bottom)
        return std::nullopt;
    return ordered;
}

std::int64_t OutlineRun::length() const
{
    // In 64 bits: a run can span the whole range of int.
    return std::llabs(std::int64_t(to.x()) - from.x()) + std::llabs(std::int64_t(to.y()) - from.y()) + 1;
}

std::vector<OutlineRun> outlineRuns(QPoint first, QPoint last)
{
    const int left = first.x(), top = first.y(), right = last.x(), bottom = last.y();
    std::vector<OutlineRun> runs;
    std::int64_t index = 0;
    const auto add = [&](QPoint from, QPoint to) {
        runs.push_back({from, to, index});
        index += runs.back().length();
    };
    // Each later piece starts one pixel past the corner before it. From (0,0) to (3,2) the pieces
    // have 4, 2, 3 and 1 pixels and start at index 0, 4, 6 and 9.
    add({left, top}, {right, top});
    if (bottom > top)
        add({right, top + 1}, {right, bottom});
    if (bottom > top && right > left)
        add({right - 1, bottom}, {left, bottom});
    // With only two rows, the top and bottom pieces already cover the left column.
    if (right > left && bottom - 1 > top)
        add({left, bottom - 1}, {left, top + 1});
    return runs;
}

}  // namespace platform
