// The caption commands: confirm the text, change the face, change the colour.
#include "app/form1.h"
#include "caption/box_drag.h"
#include "caption/form1_box.h"
#include "platform/image_control.h"
#include "render/colour_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The face of the list goes onto the caption font (keeping the last caption's
// height), the right edge follows the text in it, and the box is redrawn selected.
void fitBoxToTextInChosenFace(TForm1& form)
{
    form.Image1->canvas().setFontName(form.ComboBox1->currentText());
    caption::setBox(form, caption::fitRightEdge(caption::boxOf(form), form.CaptionTextWidth()));
    form.RedrawSelected();
}

}  // namespace

void TForm1::BitBtn1Click()
{
    if (Edit1->text().isEmpty())
        return;
    fitBoxToTextInChosenFace(*this);
    Edit1->setEnabled(false);
    BitBtn1->setEnabled(false);
}

void TForm1::ComboBox1Click()
{
    fitBoxToTextInChosenFace(*this);
}

void TForm1::SpeedButton1Click()
{
    if (!ColorDialog1)
        return;
    const std::optional<platform::ColorRef> chosen = render::executeColourDialog(*ColorDialog1);
    if (!chosen)
        return;
    TextColor = *chosen;
    // Over the current picture: what the new glyphs do not cover stays.
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(caption::boxOf(*this)));
}
