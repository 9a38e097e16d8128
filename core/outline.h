#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// A rectangle by its edges, right and bottom excluded; any values, also
// inverted ones (a rectangle's width could not hold every difference).
struct Edges {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
};

// The edges in order, left <= right and top <= bottom, as a rectangle drawn
// from either corner covers the same pixels; none when the rectangle has no
// inside (no width or no height), as nothing of it is drawn then.
std::optional<Edges> normalisedEdges(const Edges& edges);

// One straight piece of an outline: the pixels from `from` to `to`, both
// included, along one row or one column. `index` is the place of `from` along
// the whole outline, 0 at its top-left corner, so that a dotted pen can go on
// where the previous piece stopped.
struct OutlineRun {
    QPoint from;
    QPoint to;
    std::int64_t index = 0;

    // How many pixels the piece has.
    std::int64_t length() const;
    friend bool operator==(const OutlineRun&, const OutlineRun&) = default;
};

// The one-pixel outline round the pixels from `first` to `last` (both
// included; `first` neither right of nor below `last`), each pixel once,
// clockwise from the top-left corner: the top row rightwards, the right
// column down, the bottom row leftwards and the left column up. A rectangle
// one pixel wide or high has fewer pieces.
std::vector<OutlineRun> outlineRuns(QPoint first, QPoint last);

}  // namespace platform
