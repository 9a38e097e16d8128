// The caption style commands: outline, shadow and their colour.
#include "app/form1.h"
#include "app/form1_state.h"
#include "platform/shape.h"
#include "dialogs/colour_dialog.h"

#include <QAction>
#include <QColorDialog>
#include <algorithm>

// The look the picture has now: framed while the box is selected, and also
// where a caption command showed the handles of a deselected box.
bool TForm1::ShowsFrame() const
{
    return !Deselected
        || std::any_of(Shap.begin(), Shap.end(),
                       [](const platform::Shape* handle) { return handle && !handle->isHidden(); });
}

// Redraws from the clean picture as a face change does, but keeps the box
// and the handles as they are: the style changes only how the caption looks.
void TForm1::RedrawInCurrentLook()
{
    if (!BackImage)
        return;
    CopyCleanPicture();
    if (ShowsFrame())
        DrawFrame(BoxLeft, BoxTop, BoxRight, BoxBottom);
    DrawCaption(BoxLeft, BoxTop, std::int32_t(std::int64_t(BoxBottom) - BoxTop));
}

void TForm1::PrepareCaptionStyle()
{
    // Its own dialog, so that it remembers the style colour apart from the text colour.
    OutlineColorDialog1 = dialogs::createColourDialog(this);
    OutlineColorDialog1->setObjectName(QStringLiteral("OutlineColorDialog1"));
}

void TForm1::Outline1Click()
{
    state_->OutlineOn = Outline1->isChecked();
    RedrawInCurrentLook();
    RecordCaptionStep();
}

void TForm1::Shadow1Click()
{
    state_->ShadowOn = Shadow1->isChecked();
    RedrawInCurrentLook();
    RecordCaptionStep();
}

void TForm1::OutlineColor1Click()
{
    if (!OutlineColorDialog1)
        return;
    const std::optional<platform::ColorRef> chosen = dialogs::executeColourDialog(*OutlineColorDialog1);
    if (!chosen)
        return;
    state_->OutlineColor = *chosen;
    RedrawInCurrentLook();
    RecordCaptionStep();
}
