#pragma once

#include "core/bitmap.h"

#include <QRect>

namespace files {

// Turns and mirrors a stored picture the way an Exif orientation value says
// it is to be shown:
//   1 as stored          2 mirrored left-right      3 turned half a turn
//   4 mirrored top-bottom 5 mirrored along the main diagonal
//   6 turned a quarter clockwise  7 mirrored along the other diagonal
//   8 turned a quarter anticlockwise
// Any other value leaves the picture as stored. The pixel format, palette
// and resolution are kept (the resolution's sides swap with the picture's).
platform::Bitmap uprightPicture(platform::Bitmap stored, int orientation);

// Whether the orientation swaps width and height (5 to 8).
bool swapsSides(int orientation);

// The rectangle of the stored picture (storedWidth x storedHeight) whose
// pixels show in `upright` once the picture is turned as `orientation` says.
QRect storedRect(const QRect& upright, int orientation, int storedWidth, int storedHeight);

// The pixels of `storedArea` (in stored coordinates) as the stored picture
// holds them, taken from its upright picture: only that area is turned back,
// never the whole picture.
platform::Bitmap storedPixels(const platform::Bitmap& upright, int orientation, const QRect& storedArea);

}  // namespace files
