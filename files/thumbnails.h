#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace files {

// Longest side of a thumbnail in the open dialog's icon view, in pixels.
inline constexpr int kThumbnailSide = 96;
// Larger files get the placeholder without being read.
inline constexpr std::int64_t kMaxThumbnailFileBytes = std::int64_t(128) << 20;

// The denominator d for decoding a JPEG of this size at 1/d (1, 2, 4 or 8):
// the smallest picture whose longer side still covers `side`.
unsigned thumbnailScaleDenominator(int width, int height, int side);

// The size a picture is shown at in a side x side square: its proportions
// kept, never enlarged, never thinner than one pixel.
QSize thumbnailSize(int width, int height, int side);

// The thumbnail a JPEG file carries in its Exif block, as cameras write one:
// the bytes of a small JPEG, or nothing when there is none or the block does
// not hold together.
std::optional<std::span<const std::uint8_t>> embeddedThumbnail(std::span<const std::uint8_t> jpeg);

// A thumbnail of a file of any format the program opens, RGB32, its size
// thumbnailSize(). Files of the formats that are opened only are decoded
// whole, upright, by their reader.
// It comes from the desktop's thumbnail cache where that holds a valid one
// (see desktop_thumbnails.h). Otherwise JPEGs come from their embedded
// thumbnail when it is big enough and has the picture's proportions, else are
// decoded at a reduced scale. Safe on any thread. Throws
// platform::Exception for a file that cannot be read, is not a valid picture,
// has another extension, is over kMaxThumbnailFileBytes or holds a picture
// over the pixel budget.
QImage makeThumbnail(const QString& path, int side = kThumbnailSide);

// The picture of any file the program opens, upright and fitted into a side x
// side square, and its full size: for the dialog's preview of the formats
// that Qt does not read for it. Throws as makeThumbnail.
QImage previewPicture(const QString& path, int side, QSize& fullSize);

}  // namespace files
