// Dragging the caption box over the picture, deselecting and reselecting it.
#include "app/form1.h"
#include "caption/box_drag.h"
#include "platform/edit.h"
#include "platform/image_control.h"

#include <QPushButton>


namespace {

// In picture pixels: the control's own size is the picture's only at actual size.
caption::DragLimits dragLimitsOf(const platform::ImageControl& control)
{
    return caption::dragLimits(control.picture().width(), control.picture().height());
}

}  // namespace

void TForm1::Image1MouseDown(platform::MouseButton button, platform::ShiftState shift, int X, int Y)
{
    if (!caption::pressGrabsBox(box(), button == platform::MouseButton::Left, X, Y)) {
        Deselected = true;
        return;
    }
    Moving = true;
    GrabX = caption::edgeDifference(X, BoxLeft);
    GrabY = caption::edgeDifference(Y, BoxTop);
    ShowHandles(false);
    Image1->setCursor(Qt::PointingHandCursor);
    // So that the arrow keys nudge the box right after it is selected; the
    // press that ends a double-click leaves the focus in the text field.
    if (!(shift & platform::ssDouble))
        Image1->setFocus(Qt::MouseFocusReason);
}

void TForm1::Image1MouseMove(platform::ShiftState, int X, int Y)
{
    if (!Moving)
        return;
    // Once a step has carried the box past a limit, the rest of the drag is
    // ignored; the release brings the box back.
    if (caption::breaksLimit(box(), dragLimitsOf(*Image1)))
        return;
    const caption::Point pointer =
        caption::pointerWithinPicture({X, Y}, Image1->picture().width(), Image1->picture().height());
    MoveBox(pointer.x, pointer.y);
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
    ShowRectPosition();
}

void TForm1::Image1MouseUp(platform::MouseButton, platform::ShiftState, int, int)
{
    if (Deselected) {
        // The plain look: caption without frame or handles, ready to be saved.
        CopyCleanPicture();
        DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
        ShowHandles(false);
        Moving = false;
        Image1->setCursor(Qt::ArrowCursor);
        RecordCaptionStep();
        return;
    }
    Moving = false;
    ShowHandles(true);
    cacheBoxSize();
    setBox(caption::correctFirstBrokenLimit(box(), dragLimitsOf(*Image1)));
    Image1->setCursor(Qt::ArrowCursor);
    RecordCaptionStep();
}

void TForm1::Image1DblClick()
{
    if (Deselected) {
        RedrawSelected();
        Deselected = false;
        return;
    }
    Edit1->setEnabled(true);
    BitBtn1->setEnabled(true);
    // Neither this focus nor a later one by Tab selects the whole text; the
    // caret goes to the end so that typing appends.
    Edit1->AutoSelect = false;
    Edit1->setCursorPosition(int(Edit1->text().size()));
    Edit1->deselect();
    Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::MoveBox(int x, int y)
{
    CopyCleanPicture();
    const caption::Box box = caption::boxUnderPointer({x, y}, {GrabX, GrabY}, BoxWidth, BoxHeight);
    DrawFrame(box.left, box.top, box.right, box.bottom);
    setBox(box);
}
