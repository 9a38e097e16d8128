// The caption commands: confirm the text, change the face, change the colour.
#include "app/form1.h"
#include "caption/box_drag.h"
#include "platform/edit.h"
#include "platform/image_control.h"
#include "dialogs/colour_dialog.h"

#include <QComboBox>
#include <QPushButton>

// The face of the list goes onto the caption font (keeping the last caption's
// height), the right edge follows the text in it, and the box is redrawn selected.
void TForm1::FitBoxToTextInChosenFace()
{
    Image1->canvas().setFontName(ComboBox1->currentText());
    setBox(caption::fitRightEdge(box(), CaptionTextWidth()));
    RedrawSelected();
}

void TForm1::BitBtn1Click()
{
    if (Edit1->text().isEmpty())
        return;
    FitBoxToTextInChosenFace();
    Edit1->setEnabled(false);
    BitBtn1->setEnabled(false);
    RecordCaptionStep();
}

void TForm1::ComboBox1Click()
{
    FitBoxToTextInChosenFace();
    RecordCaptionStep();
}

void TForm1::SpeedButton1Click()
{
    if (!ColorDialog1)
        return;
    const std::optional<platform::ColorRef> chosen = dialogs::executeColourDialog(*ColorDialog1);
    if (!chosen)
        return;
    TextColor = *chosen;
    // Over the current picture: what the new glyphs do not cover stays.
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
    RecordCaptionStep();
}
