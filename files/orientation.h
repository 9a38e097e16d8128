#pragma once

#include "core/bitmap.h"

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

}  // namespace files
