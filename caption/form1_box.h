#pragma once

// The window's caption box as one value, for the box arithmetic.
#include "app/form1.h"
#include "caption/box_geometry.h"

namespace caption {

inline Box boxOf(const TForm1& form)
{
    return {form.BoxLeft, form.BoxTop, form.BoxRight, form.BoxBottom};
}

inline void setBox(TForm1& form, const Box& box)
{
    form.BoxLeft = box.left;
    form.BoxTop = box.top;
    form.BoxRight = box.right;
    form.BoxBottom = box.bottom;
}

// Refreshes the cached size that a box drag gives the moving box.
inline void cacheBoxSize(TForm1& form)
{
    form.BoxWidth = boxWidth(boxOf(form));
    form.BoxHeight = boxHeight(boxOf(form));
}

}  // namespace caption
