// The font list: filled from the installed fonts, each entry in its own face.
#include "app/form1.h"

#include <QComboBox>

void TForm1::FillFontList() {}

void TForm1::SelectPreferredFace() {}

void TForm1::ComboBox1DrawItem(QPainter*, int, const QRect&, bool) {}

void TForm1::FitDropDownWidth(QComboBox*) {}
