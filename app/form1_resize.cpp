// Resizing the caption box with its eight handles.
#include "app/form1.h"
#include "caption/box_drag.h"
#include "platform/edit.h"
#include "platform/shape.h"


void TForm1::Shap_MouseDown(platform::Shape* sender, platform::MouseButton, platform::ShiftState, int X, int Y)
{
    Resizing = true;
    DownX = X;
    DownY = Y;
    // Read from where the handle stands, not from the box: the two can differ
    // after a box drag's release has corrected an edge.
    if (const auto anchor = caption::handleAnchor(sender->Tag, HandlePicturePlace(sender)))
        HandleAnchor[std::size_t(sender->Tag)] = *anchor;
}

void TForm1::Shap_MouseMove(platform::Shape* sender, platform::ShiftState shift, int X, int Y)
{
    if (!Resizing || !(shift & platform::ssLeft))
        return;
    const QString text = Edit1->text();
    const caption::CaptionMeasures measures{
        [this, &text](std::int32_t width) { return CharSize(text, width); },
        [this] { return std::int32_t(CaptionTextWidth()); },
    };
    // The handle was placed at the edge by the previous step and the point
    // is taken against where it stands now, so this is the pointer's movement
    // past the grab point: the edge follows the pointer without drift.
    const std::int32_t dx = caption::edgeDifference(X, DownX);
    const std::int32_t dy = caption::edgeDifference(Y, DownY);
    setBox(caption::resizeStep(sender->Tag, box(), dx, dy, measures, HandleAnchor));
    FollowHandles();
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
    cacheBoxSize();
    ShowRectPosition();
}

void TForm1::Shap_MouseUp(platform::Shape*, platform::MouseButton, platform::ShiftState, int, int)
{
    Resizing = false;
    // The last step's caption font is installed: this is the real width at
    // the final height.
    setBox(caption::fitRightEdge(box(), CaptionTextWidth()));
    RedrawSelected();
    RecordCaptionStep();
}
