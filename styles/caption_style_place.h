#pragma once

#include "caption/box_geometry.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// A caption's look and its place on a picture, kept apart from any one
// picture's size so that it fits a photo of any size.
namespace styles {

// The nine points a caption is placed from: the corners, the middles of the
// edges, the centre. In reading order.
enum class Anchor { TopLeft, Top, TopRight, Left, Centre, Right, BottomLeft, Bottom, BottomRight };
inline constexpr int kAnchorCount = 9;

// Where the box stands, relative to the picture.
struct Placement {
    // The box's height as a fraction of the picture's height.
    double height = 0;
    Anchor anchor = Anchor::TopLeft;
    // From the anchor to the box's matching point (its left, middle or right;
    // its top, middle or bottom), as fractions of the picture's width and height.
    double offsetX = 0;
    double offsetY = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct Style {
    QString name;
    QString face;
    std::uint32_t colour = 0;  // 0x00BBGGRR
    bool outline = false;
    std::uint32_t outlineColour = 0;
    bool shadow = false;
    Placement placement;
    friend bool operator==(const Style&, const Style&) = default;
};

// The placement of `box` on a picture of the given size, from the anchor
// nearest the box's centre. No value for an empty picture.
std::optional<Placement> takePlacement(const caption::Box& box, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The box's height on a picture of the given height: at least one pixel.
std::int32_t placedHeight(const Placement& placement, std::int32_t pictureHeight);

// The box of the given size placed on a picture of the given size, each edge
// rounded to the nearest pixel. Placing a placement taken from a box on the
// same picture gives that box back.
caption::Box placeBox(const Placement& placement, std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                      std::int32_t pictureHeight);

// The box of a caption placed on a picture as the window places it: by the
// text's width at the placement's height, then its right edge fitted to the
// text at the box's height, as a release fits it. `textWidthAt` gives the
// caption text's width in the caption's face at a height.
caption::Box placeTextBox(const Placement& placement, std::int32_t pictureWidth, std::int32_t pictureHeight,
                          const std::function<std::int32_t(std::int32_t height)>& textWidthAt);

}  // namespace styles
