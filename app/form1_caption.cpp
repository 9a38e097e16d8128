// The caption box's handles and the redraws that several commands share.
#include "app/form1.h"
#include "app/form1_state.h"
#include "caption/box_geometry.h"
#include "platform/application.h"
#include "platform/image_control.h"
#include "platform/panel.h"
#include "platform/shape.h"

#include <QLabel>


// Holds the caption box as four edge fields and redraws its frame, text and drag handles from
// them. box() packs the edges for the geometry functions and setBox() writes a result back, while
// BoxWidth and BoxHeight are a separate copy that cacheBoxSize() refreshes. CreateHandles() has to
// run before handles can be shown; it leaves them hidden, each with a Tag equal to its index in
// Shap.
void TForm1::CreateHandles()
{
    using platform::guardedSlot;
    for (int i = 0; i < caption::kHandleCount; ++i) {
        auto* handle = new platform::Shape(Panel1);
        handle->setObjectName(QStringLiteral("Shap%1").arg(i));
        handle->Tag = i;
        connect(handle, &platform::Shape::mouseDown, this, guardedSlot(this, &TForm1::Shap_WindowMouseDown));
        connect(handle, &platform::Shape::mouseMove, this, guardedSlot(this, &TForm1::Shap_WindowMouseMove));
        connect(handle, &platform::Shape::mouseUp, this, guardedSlot(this, &TForm1::Shap_WindowMouseUp));
        handle->hide();
        Shap[std::size_t(i)] = handle;
    }
}

namespace {
void showAll(const std::array<platform::Shape*, caption::kHandleCount>& handles)
{
    for (platform::Shape* handle : handles)
        if (handle)
            handle->show();
}
}  // namespace

caption::Box TForm1::box() const
{
    return {BoxLeft, BoxTop, BoxRight, BoxBottom};
}

// BoxWidth and BoxHeight keep their old values here. MoveBox builds the dragged box from them, so
// a change of size needs cacheBoxSize before the next drag.
void TForm1::setBox(const caption::Box& box)
{
    BoxLeft = box.left;
    BoxTop = box.top;
    BoxRight = box.right;
    BoxBottom = box.bottom;
}

void TForm1::cacheBoxSize()
{
    BoxWidth = caption::boxWidth(box());
    BoxHeight = caption::boxHeight(box());
}

// Moves every handle to its place at the current box; cursors only when asked,
// since a drag step keeps the ones the handles have.
void TForm1::PlaceHandles(bool withCursors)
{
    state_->HandlePlaces = caption::handlePlaces(box());
    for (int i = 0; i < caption::kHandleCount; ++i) {
        if (platform::Shape* handle = Shap[std::size_t(i)]) {
            handle->move(HandleWindowPlace(state_->HandlePlaces[std::size_t(i)]));
            if (withCursors)
                handle->setCursor(caption::handleCursor(i));
        }
    }
}

void TForm1::ShowHandles(bool show)
{
    if (!show) {
        for (platform::Shape* handle : Shap)
            if (handle)
                handle->hide();
        return;
    }
    showAll(Shap);
    PlaceHandles(true);
}

void TForm1::FollowHandles()
{
    if (!BackImage)
        return;
    // Takes the caption text away with the old frame; only the frame is redrawn here, so the text
    // stays off until a later DrawCaption.
    CopyCleanPicture();
    showAll(Shap);
    DrawFrame(BoxLeft, BoxTop, BoxRight, BoxBottom);
    PlaceHandles(false);
}

void TForm1::RedrawSelected()
{
    // Frame first, then text: DrawFrame keeps the pixels it covers, and DrawCaption adds the text
    // to them only if some are kept.
    RestoreAndFrame();
    ShowHandles(true);
    // The height is taken from the edges because BoxHeight may be out of date until the next line.
    DrawCaption(BoxLeft, BoxTop, caption::boxHeight(box()));
    cacheBoxSize();
}

void TForm1::ShowRectPosition()
{
    StatusPanels[0]->setText(QString::fromStdString(caption::rectPositionText(box())));
}
