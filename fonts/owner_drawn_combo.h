#pragma once

#include <QRect>
#include <functional>

class QComboBox;
class QPainter;

namespace fonts {

// Draws entry `index` into `rect` on a painter already prepared with the combo
// box's font, brush (background) and pen (text colour).
using DrawEntry = std::function<void(QPainter* canvas, int index, const QRect& rect, bool selected)>;

// Every entry's height in the open list and in the field.
inline constexpr int kEntryHeight = 20;

// Makes the combo box's entries owner-drawn: in the open list and in the field
// (which shows the selected entry), `drawEntry` paints each one on a prepared
// painter; the selected entry gets the highlight colours. A field without a
// selected entry is left plain. The open list shows at most the combo box's
// number of visible entries.
void makeOwnerDrawn(QComboBox* combo, DrawEntry drawEntry);

}  // namespace fonts
