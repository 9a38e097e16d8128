#pragma once

#include <QImage>

namespace artwork {

// The built-in 690 x 404 daylight park scene.
QImage defaultPicture();
// The colour button's 20 x 20 glyph: a 3 x 3 grid of colour squares.
QImage colourGlyph();
// 16 x 16 font-type marks with transparency: 0 raster, 1 outline (TrueType).
QImage fontTypeIcon(int index);
// 32 x 32 application icon, 16 colours and transparency.
QImage applicationIcon();
// The same figure at `size` x `size` in full colour, for the desktop's icon
// theme: crisp at multiples of 32, smoothly scaled at other sizes.
QImage applicationIconAt(int size);
// 16 x 16 green check mark for the OK button, with transparency.
QImage checkMark();

}  // namespace artwork
