// The font list: filled from the installed fonts, each entry in its own face.
#include "app/form1.h"

#include "fonts/drop_down_fitter.h"
#include "fonts/font_enum.h"
#include "fonts/font_list.h"
#include "platform/image_list.h"
#include "core/log_font.h"

#include <QCollator>
#include <QComboBox>
#include <QFontMetrics>
#include <QPainter>

namespace {
// Builds the font list and paints its rows, an icon for the font type beside the name in its own
// face. FillFontList writes the names and FontTypes in one sorted order, so a row number serves
// for both when ComboBox1DrawItem looks up the icon. It leaves no row selected;
// SelectPreferredFace picks one from the filled list.
constexpr int kIconLeft = 2;
constexpr int kTextLeft = 20;
constexpr int kTextTop = 2;
}  // namespace

void TForm1::FillFontList()
{
    const std::vector<fonts::FontFace> faces = fonts::enumerateFaces(nullptr, fonts::userFontLanguage());
    fonts::SortedFaceList list{QCollator{QLocale()}};
    // Entries already in the box are merged in with their types. This must come before the clear
    // and before FontTypes is replaced, as both are read by the old row numbers.
    for (int i = 0; i < ComboBox1->count(); ++i)
        list.add(ComboBox1->itemText(i), fonts::fontTypeAt(FontTypes, i));
    for (const fonts::FontFace& face : faces)
        list.add(face.name, face.type);

    // One bulk insert: thousands of single ones would each update the combo box.
    ComboBox1->clear();
    ComboBox1->addItems(list.entries());
    // Qt selects the first row when items go into an empty combo box; -1 undoes that, and
    // CaptionFont then uses an empty face name.
    ComboBox1->setCurrentIndex(-1);
    if (FontTypes)
        *FontTypes = list.types();
}

void TForm1::SelectPreferredFace()
{
    QStringList entries;
    entries.reserve(ComboBox1->count());
    for (int i = 0; i < ComboBox1->count(); ++i)
        entries.append(ComboBox1->itemText(i));
    // Only the user's choice (activated) runs ComboBox1Click, not this.
    ComboBox1->setCurrentIndex(fonts::preferredFaceIndex(entries));
}

void TForm1::ComboBox1DrawItem(QPainter* canvas, int Index, const QRect& Rect, bool /*selected*/)
{
    // Painted before the index check, so a row without an entry still gets its background.
    canvas->fillRect(Rect, canvas->brush());
    if (Index < 0 || Index >= ComboBox1->count())
        return;

    const int imageIndex = fonts::imageIndexForFontType(fonts::fontTypeAt(FontTypes, Index));
    if (imageIndex >= 0 && ImageList1)
        ImageList1->Draw(*canvas, Rect.left() + kIconLeft, Rect.top(), imageIndex, true);

    const QString face = ComboBox1->itemText(Index);
    platform::LogFont font;  // height 0: the face's own default height
    font.faceName = face;
    const QFont qfont = platform::fontFor(font);
    canvas->setFont(qfont);
    canvas->setBrush(Qt::NoBrush);
    // drawText takes the baseline, hence the ascent: with a row top of 40 and an ascent of 12, the
    // baseline is 40 + 2 + 12 = 54.
    canvas->drawText(QPoint(Rect.left() + kTextLeft, Rect.top() + kTextTop + QFontMetrics(qfont).ascent()), face);
}

void TForm1::FitDropDownWidth(QComboBox* combo)
{
    if (!combo)
        return;
    // Earlier fitters are removed so that repeated calls do not pile them up; findChildren returns
    // its own list, which the deletes leave unchanged.
    for (fonts::DropDownWidthFitter* earlier : combo->findChildren<fonts::DropDownWidthFitter*>())
        delete earlier;
    new fonts::DropDownWidthFitter(combo);
}
